/*
 * Implements the AT-SPI interfaces (Accessible, Application, Component, Action, Value, Text) that
 * the connection exports over the tree copy the window thread published. AddAtspiInterfaces
 * registers one fallback table per interface under kPathPrefix, all sharing Find. For each call,
 * Find resolves the object path to a node in the current copy and admits the interface only when
 * Supports allows it, handing the connection on as the handlers' data. Each handler then builds a
 * Call, which looks the node up again in its own copy of the tree and fails with Gone when the
 * node has vanished. Except for the registry's Id setter and DoAction, whose answer waits on
 * RunAction, every handler only reads the copy.
 */
#include "ui/accessibility/atspi_interfaces.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/accessibility/atspi_connection.h"
#include "ui/accessibility/atspi_names.h"
#include "utils/text.h"

namespace SkinUI {
namespace {

// Every handler starts here: the connection, a hold on the current tree, and the node the call's
// path names in it.
struct Call {
  // The node is looked up again even though Find already found it, because Publish on another
  // thread can swap the tree between Find and the handler, so node may be null here. connection
  // must stay declared before nodes: members initialise in declaration order, and nodes is read
  // through connection.
  Call(const char* path, void* data) : connection(*static_cast<AtspiConnection*>(data)), nodes(connection.Nodes()) {
    node = connection.NodeAt(*nodes, path);
  }
  // A method call names its object in the message.
  Call(sd_bus_message* message, void* data) : Call(sd_bus_message_get_path(message), data) {}
  AtspiConnection& connection;
  // Holding the shared pointer keeps this copy alive for the whole handler, so node stays valid
  // while Publish replaces the connection's tree.
  std::shared_ptr<const AccessibleNodes> nodes;
  // Null when the path names no node of this copy; every handler that reads the node checks this
  // first.
  const AccessibleNode* node = nullptr;
};

// sd_bus_error_set returns a negative value when given an error name, so a handler that returns
// this fails its call with UnknownObject.
int Gone(sd_bus_error* error) {
  return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "the object is gone");
}

// --- org.a11y.atspi.Accessible ------------------------------------------------------------------

int GetName(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
            sd_bus_error* error) {
  Call call(path, data);
  if (!call.node) return Gone(error);
  return sd_bus_message_append(reply, "s", call.node->name.c_str());
}

// Serves the string properties that have nothing to say: the Accessible interface's Description
// and the Value interface's Text.
int GetEmptyText(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "");
}

int GetParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
              sd_bus_error* error) {
  Call call(path, data);
  if (!call.node) return Gone(error);
  // The application object's parent is the desktop. This is the registry's name and root path from
  // the constructor until OnEmbedded stores the desktop named in the Embed reply.
  if (call.node->id == kApplicationId) {
    return sd_bus_message_append(reply, "(so)", call.connection.DesktopName().c_str(),
                                 call.connection.DesktopPath().c_str());
  }
  // Any other node answers with its parent id turned into a path; the parent is not checked
  // against the tree.
  return call.connection.AppendReference(reply, call.node->parent);
}

// The count is the size of the node's child list, narrowed to the int32 the property's type
// demands.
int GetChildCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                  sd_bus_error* error) {
  Call call(path, data);
  if (!call.node) return Gone(error);
  return sd_bus_message_append(reply, "i", static_cast<int32_t>(call.node->children.size()));
}

// The locale is fixed for every node; GetApplicationLocale gives the same string.
int GetLocale(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "zh_CN");
}

int GetAccessibleId(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error* error) {
  Call call(path, data);
  if (!call.node) return Gone(error);
  return sd_bus_message_append(reply, "s", call.node->accessibleId.c_str());
}

// Replies with a reference to the object, or without one to no object (the null path).
int ReplyReference(sd_bus_message* message, const Call& call, std::optional<AccessibleId> id) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(message, &reply);
  // A present id gives the connection's unique name with the id's path; an absent one gives the
  // unique name with the null path.
  if (r >= 0) r = id ? call.connection.AppendReference(reply, *id) : call.connection.AppendNullReference(reply);
  // A null bus sends the reply on the bus the message arrived on, so the handlers need no bus
  // pointer.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  // The reply is released whether or not sending worked; it is null only when creating it failed.
  if (reply) sd_bus_message_unref(reply);
  return r;
}

int GetChildAtIndex(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t index = 0;
  const int r = sd_bus_message_read(message, "i", &index);
  if (r < 0) return r;
  // An index outside the children is answered with the null reference, not an error: with three
  // children, both 3 and -1 get the null path.
  if (index < 0 || static_cast<size_t>(index) >= call.node->children.size())
    return ReplyReference(message, call, std::nullopt);
  return ReplyReference(message, call, call.node->children[static_cast<size_t>(index)]);
}

int GetChildren(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(message, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(so)");
  for (AccessibleId child : call.node->children)
    if (r >= 0) r = call.connection.AppendReference(reply, child);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  if (reply) sd_bus_message_unref(reply);
  return r;
}

int GetIndexInParent(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t index = -1;
  // The application answers -1, and so does a node whose parent is missing from this copy or
  // doesn't list it.
  if (call.node->id != kApplicationId) {
    const auto parent = call.nodes->find(call.node->parent);
    if (parent != call.nodes->end()) {
      const std::vector<AccessibleId>& siblings = parent->second.children;
      for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == call.node->id) index = static_cast<int32_t>(i);
    }
  }
  return sd_bus_reply_method_return(message, "i", index);
}

int GetRelationSet(sd_bus_message* message, void*, sd_bus_error*) {
  // The relation set is always empty: the 0 is the array's element count.
  return sd_bus_reply_method_return(message, "a(ua(so))", 0);
}

int GetRole(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  return sd_bus_reply_method_return(message, "u", call.node->role);
}

int GetRoleName(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  // RoleName returns a string_view, which need not end in a terminator, so it is copied into a
  // std::string before c_str is taken.
  return sd_bus_reply_method_return(message, "s", std::string(Atspi::RoleName(call.node->role)).c_str());
}

int GetState(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  const uint64_t states = call.node->states;
  // The 64 state bits go out as an array of two 32-bit words, low word first, after the count 2.
  // For example, states 0x0000000100000004 becomes [4, 1].
  return sd_bus_reply_method_return(message, "au", 2, static_cast<uint32_t>(states & 0xFFFFFFFFu),
                                    static_cast<uint32_t>(states >> 32));
}

int GetAttributes(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  // One dictionary entry: the count 1 is followed by its key and value.
  return sd_bus_reply_method_return(message, "a{ss}", 1, "toolkit", "SkinUI");
}

int GetApplication(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  // Every node, the application included, names the application object as its application.
  return ReplyReference(message, call, kApplicationId);
}

// Every node except the application has a Component; both Supports and GetInterfaces decide
// through this function.
bool HasComponent(const AccessibleNode& node) { return node.id != kApplicationId; }

int GetInterfaces(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  const AccessibleNode& node = *call.node;
  // This list must match Supports case by case. An interface listed here that Find rejects would
  // be advertised, yet every call on it would fail.
  std::vector<const char*> names{Atspi::kAccessible};
  if (node.id == kApplicationId) names.push_back(Atspi::kApplication);
  if (HasComponent(node)) names.push_back(Atspi::kComponent);
  if (!node.action.empty()) names.push_back(Atspi::kAction);
  if (node.hasValue) names.push_back(Atspi::kValue);
  if (node.hasText) names.push_back(Atspi::kText);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(message, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
  for (const char* name : names)
    if (r >= 0) r = sd_bus_message_append(reply, "s", name);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  if (reply) sd_bus_message_unref(reply);
  return r;
}

// Properties get the object path and fill the reply given to them; methods get the whole call.
// GetLocalizedRoleName shares GetRoleName, so both return the same text from RoleName.
const sd_bus_vtable kAccessibleTable[] = {SD_BUS_VTABLE_START(0),
                                          SD_BUS_PROPERTY("Name", "s", GetName, 0, 0),
                                          SD_BUS_PROPERTY("Description", "s", GetEmptyText, 0, 0),
                                          SD_BUS_PROPERTY("Parent", "(so)", GetParent, 0, 0),
                                          SD_BUS_PROPERTY("ChildCount", "i", GetChildCount, 0, 0),
                                          SD_BUS_PROPERTY("Locale", "s", GetLocale, 0, 0),
                                          SD_BUS_PROPERTY("AccessibleId", "s", GetAccessibleId, 0, 0),
                                          SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", GetChildAtIndex, 0),
                                          SD_BUS_METHOD("GetChildren", "", "a(so)", GetChildren, 0),
                                          SD_BUS_METHOD("GetIndexInParent", "", "i", GetIndexInParent, 0),
                                          SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", GetRelationSet, 0),
                                          SD_BUS_METHOD("GetRole", "", "u", GetRole, 0),
                                          SD_BUS_METHOD("GetRoleName", "", "s", GetRoleName, 0),
                                          SD_BUS_METHOD("GetLocalizedRoleName", "", "s", GetRoleName, 0),
                                          SD_BUS_METHOD("GetState", "", "au", GetState, 0),
                                          SD_BUS_METHOD("GetAttributes", "", "a{ss}", GetAttributes, 0),
                                          SD_BUS_METHOD("GetApplication", "", "(so)", GetApplication, 0),
                                          SD_BUS_METHOD("GetInterfaces", "", "as", GetInterfaces, 0),
                                          SD_BUS_VTABLE_END};

// --- org.a11y.atspi.Application -----------------------------------------------------------------

int GetToolkitName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "SkinUI");
}

int GetVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "1.0");
}

int GetAtspiVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "2.1");
}

// data is the connection, as Find set it. Id reads back the last number the registry wrote, and 0
// before any write.
int GetApplicationId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", static_cast<AtspiConnection*>(data)->ApplicationNumber());
}

// The registry numbers the applications it knows.
int SetApplicationId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data, sd_bus_error*) {
  int32_t number = 0;
  const int r = sd_bus_message_read(value, "i", &number);
  if (r < 0) return r;
  static_cast<AtspiConnection*>(data)->SetApplicationNumber(number);
  return 1;
}

// The "u" argument is never read, so every locale category gets the same answer.
int GetApplicationLocale(sd_bus_message* message, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(message, "s", "zh_CN");
}

const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", GetToolkitName, 0, 0),
    SD_BUS_PROPERTY("Version", "s", GetVersion, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", GetAtspiVersion, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", GetApplicationId, SetApplicationId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", GetApplicationLocale, 0),
    SD_BUS_VTABLE_END};

// --- org.a11y.atspi.Component -------------------------------------------------------------------

// The node's rectangle in the asked coordinates.
Rect ExtentsIn(const AccessibleNode& node, uint32_t coordType) {
  // For screen coordinates the window's origin is added to the stored rectangle; any other
  // coordinate type gets it unchanged. For example, a left of 10 in a window whose origin x is 200
  // gives 210 on screen.
  if (coordType == Atspi::kCoordScreen) return node.extents.Offset(node.windowOrigin.x, node.windowOrigin.y);
  return node.extents;
}

int Contains(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t x = 0, y = 0;
  uint32_t coordType = 0;
  const int r = sd_bus_message_read(message, "iiu", &x, &y, &coordType);
  if (r < 0) return r;
  // The point is taken in the coordinates coordType names, so it is tested against the rectangle
  // shifted by the same rule.
  return sd_bus_reply_method_return(message, "b", ExtentsIn(*call.node, coordType).Contains({x, y}) ? 1 : 0);
}

int GetAccessibleAtPoint(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t x = 0, y = 0;
  uint32_t coordType = 0;
  const int r = sd_bus_message_read(message, "iiu", &x, &y, &coordType);
  if (r < 0) return r;
  // Only direct children are tested, in list order, and the first one that contains the point is
  // the answer. Grandchildren aren't searched, and children missing from this copy are skipped.
  for (AccessibleId child : call.node->children) {
    const auto found = call.nodes->find(child);
    if (found != call.nodes->end() && ExtentsIn(found->second, coordType).Contains({x, y}))
      return ReplyReference(message, call, child);
  }
  // When no child contains the point, the answer is the null reference.
  return ReplyReference(message, call, std::nullopt);
}

int GetExtents(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  uint32_t coordType = 0;
  const int r = sd_bus_message_read(message, "u", &coordType);
  if (r < 0) return r;
  const Rect rect = ExtentsIn(*call.node, coordType);
  return sd_bus_reply_method_return(message, "(iiii)", rect.left, rect.top, rect.Width(), rect.Height());
}

int GetPosition(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  uint32_t coordType = 0;
  const int r = sd_bus_message_read(message, "u", &coordType);
  if (r < 0) return r;
  const Rect rect = ExtentsIn(*call.node, coordType);
  return sd_bus_reply_method_return(message, "ii", rect.left, rect.top);
}

int GetSize(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  // The size doesn't depend on the coordinate type, so that argument isn't read.
  return sd_bus_reply_method_return(message, "ii", call.node->extents.Width(), call.node->extents.Height());
}

int GetLayer(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  // AtspiComponentLayer: windows are WINDOW (7), the controls on them WIDGET (3).
  const bool window = call.node->role == Atspi::kRoleFrame || call.node->role == Atspi::kRoleDialog;
  return sd_bus_reply_method_return(message, "u", window ? 7u : 3u);
}

int GetMDIZOrder(sd_bus_message* message, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(message, "n", int16_t{0});
}

// Nothing is done; the reply is false, telling the reader the focus did not move.
int GrabFocus(sd_bus_message* message, void*, sd_bus_error*) { return sd_bus_reply_method_return(message, "b", 0); }

// Every object reports itself fully opaque.
int GetAlpha(sd_bus_message* message, void*, sd_bus_error*) { return sd_bus_reply_method_return(message, "d", 1.0); }

const sd_bus_vtable kComponentTable[] = {SD_BUS_VTABLE_START(0),
                                         SD_BUS_METHOD("Contains", "iiu", "b", Contains, 0),
                                         SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", GetAccessibleAtPoint, 0),
                                         SD_BUS_METHOD("GetExtents", "u", "(iiii)", GetExtents, 0),
                                         SD_BUS_METHOD("GetPosition", "u", "ii", GetPosition, 0),
                                         SD_BUS_METHOD("GetSize", "", "ii", GetSize, 0),
                                         SD_BUS_METHOD("GetLayer", "", "u", GetLayer, 0),
                                         SD_BUS_METHOD("GetMDIZOrder", "", "n", GetMDIZOrder, 0),
                                         SD_BUS_METHOD("GrabFocus", "", "b", GrabFocus, 0),
                                         SD_BUS_METHOD("GetAlpha", "", "d", GetAlpha, 0),
                                         SD_BUS_VTABLE_END};

// --- org.a11y.atspi.Action ----------------------------------------------------------------------

int GetActionCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // Every node with the interface has its one action.
  return sd_bus_message_append(reply, "i", 1);
}

// The action's name for index 0, or an error for any other index.
int ActionText(sd_bus_message* message, void* data, sd_bus_error* error, bool name) {
  // name picks between the node's action text and an empty string. GetDescription and
  // GetKeyBinding use the empty form.
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t index = 0;
  const int r = sd_bus_message_read(message, "i", &index);
  if (r < 0) return r;
  // Only index 0 exists, matching the fixed NActions of 1; any other index fails with InvalidArgs.
  if (index != 0) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InvalidArgs", "no such action");
  return sd_bus_reply_method_return(message, "s", name ? call.node->action.c_str() : "");
}

int GetActionName(sd_bus_message* message, void* data, sd_bus_error* error) {
  return ActionText(message, data, error, true);
}

int GetActionEmpty(sd_bus_message* message, void* data, sd_bus_error* error) {
  return ActionText(message, data, error, false);
}

int GetActions(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  // One (name, description, key binding) triple, in which the last two are empty.
  return sd_bus_reply_method_return(message, "a(sss)", 1, call.node->action.c_str(), "", "");
}

// The answer may leave after the handler returns. RunAction makes the reply at once and keeps it
// until HandOut or the destructor appends the verdict, or false on a refusal or timeout, and sends
// it.
int DoAction(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t index = 0;
  const int r = sd_bus_message_read(message, "i", &index);
  if (r < 0) return r;
  // Unlike the text getters, this method treats an unknown index as no error: it replies false and
  // nothing is handed to the window thread.
  if (index != 0) return sd_bus_reply_method_return(message, "b", 0);
  // Whether the action runs is decided on the window thread; the answer follows the verdict.
  return call.connection.RunAction(message, *call.node);
}

const sd_bus_vtable kActionTable[] = {SD_BUS_VTABLE_START(0),
                                      SD_BUS_PROPERTY("NActions", "i", GetActionCount, 0, 0),
                                      SD_BUS_METHOD("GetDescription", "i", "s", GetActionEmpty, 0),
                                      SD_BUS_METHOD("GetName", "i", "s", GetActionName, 0),
                                      SD_BUS_METHOD("GetLocalizedName", "i", "s", GetActionName, 0),
                                      SD_BUS_METHOD("GetKeyBinding", "i", "s", GetActionEmpty, 0),
                                      SD_BUS_METHOD("GetActions", "", "a(sss)", GetActions, 0),
                                      SD_BUS_METHOD("DoAction", "i", "b", DoAction, 0),
                                      SD_BUS_VTABLE_END};

// --- org.a11y.atspi.Value -----------------------------------------------------------------------

int GetValueField(const char* path, sd_bus_message* reply, void* data, sd_bus_error* error,
                  double AccessibleNode::*field) {
  // A pointer to member lets the three value getters share one body, each passing the field it
  // reports.
  Call call(path, data);
  if (!call.node) return Gone(error);
  return sd_bus_message_append(reply, "d", (*call.node).*field);
}

int GetMinimumValue(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error* error) {
  return GetValueField(path, reply, data, error, &AccessibleNode::minimum);
}

int GetMaximumValue(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error* error) {
  return GetValueField(path, reply, data, error, &AccessibleNode::maximum);
}

int GetCurrentValue(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error* error) {
  return GetValueField(path, reply, data, error, &AccessibleNode::value);
}

int GetMinimumIncrement(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The increment is fixed at 1.0 whatever the node's range.
  return sd_bus_message_append(reply, "d", 1.0);
}

// The progress is the installation's, not the user's to set.
int SetCurrentValue(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, "org.freedesktop.DBus.Error.PropertyReadOnly", "the progress is read-only");
}

const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", GetMinimumValue, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", GetMaximumValue, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", GetMinimumIncrement, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", GetCurrentValue, SetCurrentValue, 0, 0),
    SD_BUS_PROPERTY("Text", "s", GetEmptyText, 0, 0),
    SD_BUS_VTABLE_END};

// --- org.a11y.atspi.Text ------------------------------------------------------------------------

int GetCharacterCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error* error) {
  Call call(path, data);
  if (!call.node) return Gone(error);
  // CharacterCount counts the code points of the node's name, the same text GetText cuts, so
  // offsets from one fit the other.
  return sd_bus_message_append(reply, "i", static_cast<int32_t>(Utils::CodePointCount(call.node->name)));
}

int GetCaretOffset(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

// Characters [start, end) of the text, counted in code points; an end of -1 means the end.
int GetText(sd_bus_message* message, void* data, sd_bus_error* error) {
  Call call(message, data);
  if (!call.node) return Gone(error);
  int32_t start = 0, end = 0;
  const int r = sd_bus_message_read(message, "ii", &start, &end);
  if (r < 0) return r;
  const std::string& text = call.node->name;
  const int32_t length = static_cast<int32_t>(Utils::CodePointCount(text));
  // An end below zero or past the text becomes the length, so the clamp's bounds are in order. For
  // "héllo" (5 code points, 6 bytes), start 1 and end 3 give from 1 and to 4, hence "él". A start
  // of 9 with an end of -1 becomes 5 and yields an empty string.
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, end);
  // A prefix of n code points is as long in bytes as the first n characters take.
  const size_t from = Utils::CutToCodePoints(text, static_cast<size_t>(start)).size();
  const size_t to = Utils::CutToCodePoints(text, static_cast<size_t>(end)).size();
  return sd_bus_reply_method_return(message, "s", text.substr(from, to - from).c_str());
}

const sd_bus_vtable kTextTable[] = {SD_BUS_VTABLE_START(0),
                                    SD_BUS_PROPERTY("CharacterCount", "i", GetCharacterCount, 0, 0),
                                    SD_BUS_PROPERTY("CaretOffset", "i", GetCaretOffset, 0, 0),
                                    SD_BUS_METHOD("GetText", "ii", "s", GetText, 0), SD_BUS_VTABLE_END};

// --- Which object has which interface -----------------------------------------------------------

bool Supports(const AccessibleNode& node, std::string_view interface) {
  // Any interface name not matched below is unsupported, so Find hides it at every path.
  if (interface == Atspi::kAccessible) return true;
  if (interface == Atspi::kApplication) return node.id == kApplicationId;
  if (interface == Atspi::kComponent) return HasComponent(node);
  if (interface == Atspi::kAction) return !node.action.empty();
  if (interface == Atspi::kValue) return node.hasValue;
  if (interface == Atspi::kText) return node.hasText;
  return false;
}

// sd-bus calls this for paths under the prefix. Returning 0 means the object or interface doesn't
// exist there; returning 1 with found set makes the connection the data every handler receives.
int Find(sd_bus*, const char* path, const char* interface, void* data, void** found, sd_bus_error*) {
  auto* connection = static_cast<AtspiConnection*>(data);
  const std::shared_ptr<const AccessibleNodes> nodes = connection->Nodes();
  const AccessibleNode* node = connection->NodeAt(*nodes, path);
  // This copy of the tree is released on return; the handler takes its own copy through Call.
  if (!node || !Supports(*node, interface)) return 0;
  *found = connection;
  return 1;
}

}  // namespace

// One fallback registration per interface serves every node path, so nodes added by a later
// Publish need no registration. Each slot is appended as soon as it is made; on a failure the
// function returns false at once, leaving the earlier slots in the vector for the connection's
// destructor to release.
bool AddAtspiInterfaces(sd_bus* bus, AtspiConnection& connection, std::vector<sd_bus_slot*>& slots) {
  const struct {
    const char* name;
    const sd_bus_vtable* table;
  } interfaces[] = {{Atspi::kAccessible, kAccessibleTable}, {Atspi::kApplication, kApplicationTable},
                    {Atspi::kComponent, kComponentTable},   {Atspi::kAction, kActionTable},
                    {Atspi::kValue, kValueTable},           {Atspi::kText, kTextTable}};
  for (const auto& interface : interfaces) {
    sd_bus_slot* slot = nullptr;
    // The connection is the data for Find, so it must outlive these slots; the destructor releases
    // them only after the bus thread has joined.
    if (sd_bus_add_fallback_vtable(bus, &slot, Atspi::kPathPrefix, interface.name, interface.table, Find, &connection) <
        0) {
      return false;
    }
    slots.push_back(slot);
  }
  return true;
}

// Maps the role numbers the tree uses to names; any other role reads "unknown". It answers both
// GetRoleName and GetLocalizedRoleName.
std::string_view Atspi::RoleName(uint32_t role) {
  switch (role) {
    case kRoleCheckBox:
      return "check box";
    case kRoleDialog:
      return "dialog";
    case kRoleFrame:
      return "frame";
    case kRoleLabel:
      return "label";
    case kRoleProgressBar:
      return "progress bar";
    case kRolePushButton:
      return "push button";
    case kRoleApplication:
      return "application";
    case kRoleEntry:
      return "entry";
    default:
      return "unknown";
  }
}

}  // namespace SkinUI
