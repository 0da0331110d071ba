// libsystemd's sd-bus and sd-login, loaded when the machine has them: the network probe asks
// NetworkManager, the folder picker the desktop portal, the screen-reader bridge the accessibility
// bus, the console user comes from logind.
// Without libsystemd every bus fails to open (-ENOSYS), which those callers already treat as "no
// such service here".
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdarg>

#include "utils/single_file/runtime_library.h"

namespace {

Utils::RuntimeLibrary& Systemd() {
  static Utils::RuntimeLibrary library("libsystemd.so.0");
  return library;
}

}  // namespace

extern "C" {

// -ENOSYS follows sd-bus's negative-errno convention, so a caller's < 0 test fails here as for any
// other error, and no bus pointer is written. The network probe, for one, then returns no state.
int sd_bus_open_user(sd_bus** bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_open_user, -ENOSYS, bus); }
int sd_bus_open_system(sd_bus** bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_open_system, -ENOSYS, bus); }
// The null fallback matches what unref calls give back after releasing. It is reached only when
// the library loaded without this symbol, since without the library no bus was ever opened to
// close.
sd_bus* sd_bus_close_unref(sd_bus* bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_close_unref, nullptr, bus); }
int sd_bus_process(sd_bus* bus, sd_bus_message** message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_process, -ENOSYS, bus, message);
}
int sd_bus_wait(sd_bus* bus, uint64_t timeout) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_wait, -ENOSYS, bus, timeout); }
int sd_bus_call(sd_bus* bus, sd_bus_message* message, uint64_t timeout, sd_bus_error* error, sd_bus_message** reply) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_call, -ENOSYS, bus, message, timeout, error, reply);
}
// On the fallback the slot pointer stays unset and the callback is never called. The probe's < 0
// test returns before it would wait for that callback.
int sd_bus_call_async(sd_bus* bus, sd_bus_slot** slot, sd_bus_message* message, sd_bus_message_handler_t callback,
                      void* data, uint64_t timeout) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_call_async, -ENOSYS, bus, slot, message, callback, data, timeout);
}
int sd_bus_match_signal(sd_bus* bus, sd_bus_slot** slot, const char* sender, const char* path, const char* interface,
                        const char* member, sd_bus_message_handler_t callback, void* data) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_match_signal, -ENOSYS, bus, slot, sender, path, interface, member, callback,
                     data);
}
sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_slot_unref, nullptr, slot); }
// Without the function there is no error text to free.
void sd_bus_error_free(sd_bus_error* error) { LUMETRAVOX_FORWARD_VOID(Systemd(), sd_bus_error_free, error); }

int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** message, const char* destination, const char* path,
                                   const char* interface, const char* member) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_new_method_call, -ENOSYS, bus, message, destination, path, interface,
                     member);
}
sd_bus_message* sd_bus_message_unref(sd_bus_message* message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_unref, nullptr, message);
}
int sd_bus_message_set_auto_start(sd_bus_message* message, int start) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_set_auto_start, -ENOSYS, message, start);
}
// The va_list is passed through as it is: the real function consumes it, and the variadic wrapper
// below ends it.
int sd_bus_message_appendv(sd_bus_message* message, const char* types, va_list arguments) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_appendv, -ENOSYS, message, types, arguments);
}
int sd_bus_message_append(sd_bus_message* message, const char* types, ...) {
  va_list arguments;
  va_start(arguments, types);
  const int result = sd_bus_message_appendv(message, types, arguments);
  va_end(arguments);
  return result;
}
int sd_bus_message_readv(sd_bus_message* message, const char* types, va_list arguments) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_readv, -ENOSYS, message, types, arguments);
}
// Gathered the same way as append, so reads also go through the single lookup of the v-form.
int sd_bus_message_read(sd_bus_message* message, const char* types, ...) {
  va_list arguments;
  va_start(arguments, types);
  const int result = sd_bus_message_readv(message, types, arguments);
  va_end(arguments);
  return result;
}
int sd_bus_message_read_strv(sd_bus_message* message, char*** list) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_read_strv, -ENOSYS, message, list);
}
int sd_bus_message_skip(sd_bus_message* message, const char* types) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_skip, -ENOSYS, message, types);
}
int sd_bus_message_enter_container(sd_bus_message* message, char type, const char* contents) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_enter_container, -ENOSYS, message, type, contents);
}
int sd_bus_message_exit_container(sd_bus_message* message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_exit_container, -ENOSYS, message);
}
const char* sd_bus_message_get_path(sd_bus_message* message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_get_path, nullptr, message);
}
// 0 means "not an error reply", the answer for a message that no loaded library could have
// produced.
int sd_bus_message_is_method_error(sd_bus_message* message, const char* name) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_is_method_error, 0, message, name);
}

// The screen-reader bridge: a bus of its own at an address, served from its own thread, with
// objects under a path prefix, replies and signals.
// Object tables name the layout of their entries through this number; libsystemd defines it in
// its data, which the single file can't link, and reads it through the table's pointer. 242 is
// the layout of the tables our headers make.
const unsigned sd_bus_object_vtable_format = 242;
// The screen-reader bridge makes a bus, gives it an address and starts it. Without libsystemd the
// first step, sd_bus_new, already fails and leaves *bus unwritten.
int sd_bus_new(sd_bus** bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_new, -ENOSYS, bus); }
int sd_bus_set_address(sd_bus* bus, const char* address) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_set_address, -ENOSYS, bus, address);
}
int sd_bus_set_bus_client(sd_bus* bus, int client) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_set_bus_client, -ENOSYS, bus, client);
}
int sd_bus_start(sd_bus* bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_start, -ENOSYS, bus); }
// Unlike sd_bus_close_unref, which SdBusPtr uses, this one flushes queued messages before closing.
sd_bus* sd_bus_flush_close_unref(sd_bus* bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_flush_close_unref, nullptr, bus); }
int sd_bus_get_unique_name(sd_bus* bus, const char** name) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_get_unique_name, -ENOSYS, bus, name);
}
// -ENOSYS is negative, so it can't be mistaken for a descriptor to poll.
int sd_bus_get_fd(sd_bus* bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_get_fd, -ENOSYS, bus); }
int sd_bus_get_events(sd_bus* bus) { LUMETRAVOX_FORWARD(Systemd(), sd_bus_get_events, -ENOSYS, bus); }
// The fallback leaves *usec unwritten.
int sd_bus_get_timeout(sd_bus* bus, uint64_t* usec) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_get_timeout, -ENOSYS, bus, usec);
}
// The fallback returns -ENOSYS without keeping `vtable` or `data`, so nothing here refers to them
// after the call.
int sd_bus_add_fallback_vtable(sd_bus* bus, sd_bus_slot** slot, const char* prefix, const char* interface,
                               const sd_bus_vtable* vtable, sd_bus_object_find_t find, void* data) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_add_fallback_vtable, -ENOSYS, bus, slot, prefix, interface, vtable, find, data);
}
int sd_bus_send(sd_bus* bus, sd_bus_message* message, uint64_t* cookie) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_send, -ENOSYS, bus, message, cookie);
}
int sd_bus_error_set(sd_bus_error* error, const char* name, const char* message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_error_set, -ENOSYS, error, name, message);
}
int sd_bus_message_new_signal(sd_bus* bus, sd_bus_message** message, const char* path, const char* interface,
                              const char* member) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_new_signal, -ENOSYS, bus, message, path, interface, member);
}
int sd_bus_message_new_method_return(sd_bus_message* call, sd_bus_message** message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_new_method_return, -ENOSYS, call, message);
}
int sd_bus_message_open_container(sd_bus_message* message, char type, const char* contents) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_open_container, -ENOSYS, message, type, contents);
}
int sd_bus_message_close_container(sd_bus_message* message) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_message_close_container, -ENOSYS, message);
}
int sd_bus_reply_method_returnv(sd_bus_message* call, const char* types, va_list arguments) {
  LUMETRAVOX_FORWARD(Systemd(), sd_bus_reply_method_returnv, -ENOSYS, call, types, arguments);
}
// Gathered into a va_list like append and read above.
int sd_bus_reply_method_return(sd_bus_message* call, const char* types, ...) {
  va_list arguments;
  va_start(arguments, types);
  const int result = sd_bus_reply_method_returnv(call, types, arguments);
  va_end(arguments);
  return result;
}

// Gives the console user from logind. On -ENOSYS neither *session nor *uid is written, so both
// keep whatever the caller set before the call.
int sd_seat_get_active(const char* seat, char** session, uid_t* uid) {
  LUMETRAVOX_FORWARD(Systemd(), sd_seat_get_active, -ENOSYS, seat, session, uid);
}

}  // extern "C"
