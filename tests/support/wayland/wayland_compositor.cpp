/*
 * Brings up a headless sway or weston in a fresh runtime folder and drives it for tests. Start*
 * must come first: it sets runtime_, the socket paths and compositor_, which everything else
 * reads. For sway it also spawns the virtual-pointer helper and talks to it over two pipes in a
 * line protocol, "ready" once and then "ok" after each step. Run, and through it Swaymsg, Tree and
 * grim, starts other programs with WAYLAND_DISPLAY and SWAYSOCK pointing at this compositor. Stop
 * ends the helper before the compositor, and the destructor removes the runtime folder last.
 */
#include "support/wayland/wayland_compositor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/stop_child.h"

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The user compositors run as when the tests run as root ("nobody").
constexpr uid_t kUnprivileged = 65534;

// Overrides come first, followed by each inherited entry whose name no override uses. For example,
// WAYLAND_DISPLAY=wayland-0 in the environment is dropped when an override sets WAYLAND_DISPLAY.
// An entry without '=' counts its whole text as the name.
std::vector<std::string> CurrentEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env = overrides;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& o : overrides)
      overridden = overridden || std::string_view(o).substr(0, o.find('=')) == name;
    if (!overridden) env.emplace_back(entry);
  }
  return env;
}

// Standard input is the given descriptor or /dev/null, so a child never reads the test's own
// input. A negative `out` leaves output and error inherited. dup2 clears close-on-exec on the
// copies, so the O_CLOEXEC pipe ends passed in still reach the child as 0, 1 and 2.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int out, int in = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp reports failure through its return value, and pid is then forced to -1, which the
  // callers test.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Every node of sway's tree, tiled and floating, depth first.
void VisitNodes(const nlohmann::json& node, const std::function<void(const nlohmann::json&)>& visit) {
  visit(node);
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const nlohmann::json& child : node[children]) VisitNodes(child, visit);
  }
}

}  // namespace

// Stop comes first, so no process still uses the folder's sockets or log while remove_all deletes
// it. Errors from the removal are ignored.
WaylandCompositor::~WaylandCompositor() {
  Stop();
  if (!runtime_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }
}

void WaylandCompositor::Stop() {
  // Closing the helper's input ends its getline loop, so it can exit on its own before StopChild
  // signals it.
  for (int* fd : {&pointerIn_, &pointerOut_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  StopChild(pointer_);
  StopChild(compositor_);
}

bool WaylandCompositor::MakeRuntimeFolder() {
  // Not under the test's scratch root: the compositor's user must be able to reach it.
  char folder[] = "/tmp/lumetravox-wayland-XXXXXX";
  // mkdtemp creates the folder with mode 0700, so under root it is chowned to nobody, the user the
  // compositor runs as. runtime_ is set before the chown, so the destructor removes the folder
  // even when the chown fails.
  if (!mkdtemp(folder)) {
    error_ = "no runtime folder";
    return false;
  }
  runtime_ = folder;
  if (geteuid() == 0 && chown(folder, kUnprivileged, kUnprivileged) != 0) {
    error_ = "the runtime folder can't be given to nobody";
    return false;
  }
  return true;
}

bool WaylandCompositor::Launch(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  std::vector<std::string> args;
  // Under root the line becomes, for example, "setpriv --reuid=65534 --regid=65534 --clear-groups
  // env -i PATH=… HOME=… sway -c …". env -i clears the environment, so only the listed variables
  // reach the compositor.
  if (geteuid() == 0) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.insert(args.end(), {"env", "-i"});
  args.insert(args.end(), environment.begin(), environment.end());
  args.insert(args.end(), command.begin(), command.end());
  // When the log can't be opened, log is -1 and the compositor keeps the test's own output and
  // error.
  const int log = open((runtime_ + "/compositor.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  compositor_ = Spawn(args, {}, log);
  if (log >= 0) close(log);
  if (compositor_ < 0) {
    error_ = command[0] + " could not be started";
    return false;
  }
  return true;
}

bool WaylandCompositor::WaitForSocket(const std::string& name) {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_, ignored)) {
      const std::string file = entry.path().filename();
      // The is_socket test skips files such as wayland-1.lock that share the prefix.
      if (entry.is_socket(ignored) && file.rfind(name, 0) == 0) {
        (name == "sway-ipc" ? ipcSocket_ : socket_) = entry.path();
        return true;
      }
    }
    // An early exit is reaped and compositor_ set to -1, so Stop won't signal a pid that may be
    // reused.
    if (waitpid(compositor_, nullptr, WNOHANG) == compositor_) {
      compositor_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "no " + name + " socket came; the compositor said:\n" + LogText();
  return false;
}

std::string WaylandCompositor::LogText() const {
  std::ifstream in(runtime_ + "/compositor.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaylandCompositor::StartSway(int scale, int width, int height) {
  if (!MakeRuntimeFolder()) return false;
  const std::string config = runtime_ + "/sway.config";
  // With scale 2 and the default size this gives "output HEADLESS-1 mode 1280x800 scale 2". The
  // chmod makes it readable to nobody whatever the umask is.
  std::ofstream(config) << "output HEADLESS-1 mode " << width << "x" << height << " scale " << scale
                        << "\nxwayland disable\n";
  chmod(config.c_str(), 0644);
  const char* path = getenv("PATH");
  if (!Launch({"sway", "-c", config},
              {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_,
               "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"})) {
    return false;
  }
  if (!WaitForSocket("wayland-") || !WaitForSocket("sway-ipc")) return false;
  // The seat gets its pointer; "ready" says the compositor has added it.
  int out[2], in[2];
  // The pipes are O_CLOEXEC so the test's ends don't leak into this or later children.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  pointer_ = Spawn({LUMETRAVOX_VIRTUAL_POINTER}, CurrentEnvironment({"WAYLAND_DISPLAY=" + socket_}), out[1], in[0]);
  // The parent closes the child's ends, so the helper's exit gives end of file on pointerOut_. If
  // Spawn failed, ReadPointerAnswer gets end of file at once and fails.
  close(out[1]);
  close(in[0]);
  pointerOut_ = out[0];
  pointerIn_ = in[1];
  if (!ReadPointerAnswer("ready")) {
    error_ = "the virtual pointer didn't come";
    return false;
  }
  return true;
}

bool WaylandCompositor::ReadPointerAnswer(const std::string& expected) {
  std::string said;
  pollfd poll_fd{pointerOut_, POLLIN, 0};
  char c = 0;
  // A byte at a time: the answer is one short line, and nothing after it may be taken.
  while (poll(&poll_fd, 1, 10000) > 0 && read(pointerOut_, &c, 1) == 1 && c != '\n') said += c;
  return said == expected;
}

bool WaylandCompositor::PointerStep(const std::string& step) {
  const std::string line = step + "\n";
  // A write cut short counts as failure. pointerIn_ is -1 under weston and after Stop.
  if (pointerIn_ < 0 || write(pointerIn_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  return ReadPointerAnswer("ok");
}

bool WaylandCompositor::StartWeston() {
  if (!MakeRuntimeFolder()) return false;
  const char* path = getenv("PATH");
  if (!Launch(
          {"weston", "--backend=headless-backend.so", "--socket=wayland-1", "--idle-time=0"},
          {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_})) {
    return false;
  }
  return WaitForSocket("wayland-");
}

// A pipe failure returns "" and leaves `code` untouched. A failed spawn or a death by signal gives
// -1.
std::string WaylandCompositor::Run(const std::vector<std::string>& args, int* code) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  std::vector<std::string> overrides{"WAYLAND_DISPLAY=" + socket_};
  if (!ipcSocket_.empty()) overrides.push_back("SWAYSOCK=" + ipcSocket_);
  const pid_t pid = Spawn(args, CurrentEnvironment(overrides), fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  // Reading ends only at end of file, which comes once every holder of the write end has closed
  // it.
  for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (code) *code = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool WaylandCompositor::Swaymsg(const std::vector<std::string>& command) {
  std::vector<std::string> args{"swaymsg"};
  args.insert(args.end(), command.begin(), command.end());
  int code = -1;
  Run(args, &code);
  return code == 0;
}

std::string WaylandCompositor::Tree() { return Run({"swaymsg", "-t", "get_tree", "-r"}); }

std::vector<LayoutRect> WaylandCompositor::WindowsOf(pid_t pid) {
  std::vector<LayoutRect> windows;
  // With exceptions off, malformed or empty output parses as discarded and yields no windows. A
  // node without "pid" counts as -1 and never matches.
  const nlohmann::json tree = nlohmann::json::parse(Tree(), nullptr, false);
  if (tree.is_discarded()) return windows;
  VisitNodes(tree, [&](const nlohmann::json& node) {
    if (node.value("pid", -1) != pid || !node.contains("rect")) return;
    const nlohmann::json& rect = node["rect"];
    windows.push_back({rect.value("x", 0), rect.value("y", 0), rect.value("width", 0), rect.value("height", 0)});
  });
  return windows;
}

std::optional<LayoutRect> WaylandCompositor::WindowOf(pid_t pid, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // The do-while makes at least one look, even with 0 seconds.
  do {
    const std::vector<LayoutRect> windows = WindowsOf(pid);
    if (!windows.empty()) return windows.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool WaylandCompositor::Click(int x, int y) {
  // The && stops at the first swaymsg that doesn't exit with 0.
  return Swaymsg({"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)}) &&
         Swaymsg({"seat", "-", "cursor", "press", "button1"}) && Swaymsg({"seat", "-", "cursor", "release", "button1"});
}

bool WaylandCompositor::DragWindow(pid_t pid, int fromX, int fromY, int dx, int dy) {
  const std::optional<LayoutRect> start = WindowOf(pid, 1);
  if (!start || !Swaymsg({"seat", "-", "cursor", "set", std::to_string(fromX), std::to_string(fromY)}) ||
      !PointerStep("press")) {
    return false;
  }
  // The move begins when the program answers the press with its request, which may come after
  // the first motions. So the pointer goes in small steps, as a hand moves it (staying on the
  // window until the move has begun), each toward where the window should end up.
  constexpr int kStep = 20;
  const int toX = start->x + dx, toY = start->y + dy;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The loop ends when the window reaches its target, when no window appears within 1 s, when the
  // 10 s pass or when a step fails. The release is sent in every case.
  for (std::optional<LayoutRect> now = start; now && (now->x != toX || now->y != toY); now = WindowOf(pid, 1)) {
    // Each step is recomputed from the window's current place: from x 100 with dx -45, the target
    // is 55, and the steps are -20, -20, -5 if the window follows each one.
    const int stepX = std::clamp(toX - now->x, -kStep, kStep);
    const int stepY = std::clamp(toY - now->y, -kStep, kStep);
    if (Clock::now() >= deadline || !PointerStep("move " + std::to_string(stepX) + " " + std::to_string(stepY))) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return PointerStep("release");
}

bool WaylandCompositor::Screenshot(const LayoutRect& area, const std::string& path) {
  int code = -1;
  // The area {10, 20, 300, 200} gives the geometry "10,20 300x200". Success is grim exiting with
  // 0.
  Run({"grim", "-g",
       std::to_string(area.x) + "," + std::to_string(area.y) + " " + std::to_string(area.width) + "x" +
           std::to_string(area.height),
       path},
      &code);
  return code == 0;
}

}  // namespace testsupport
