// SPDX-License-Identifier: MIT
#include "tk/text_var.h"

#include "tk/interpreter.h"

namespace tk {

namespace {

// Tcl keeps the message of a failed trace only until the trace's next call.
char* run_on_write(ClientData action, Tcl_Interp*, const char*, const char*, int) {
  // Tcl receives a bare pointer and reads it after this function has returned, so the text has to
  // live in static storage; a local string would be gone by then.
  static thread_local std::string message;
  try {
    (*static_cast<std::function<void()>*>(action))();
    // A null result tells Tcl that the trace succeeded; any other pointer is taken as an error
    // message.
    return nullptr;
  } catch (const std::exception& error) {
    // An exception must not unwind through Tcl's C frames, so it ends here and travels on as text.
    message = error.what();
  } catch (...) {
    message = "unknown C++ exception";
  }
  return message.data();
}

}  // namespace

TextVar::TextVar(MainWindow& window, std::string name, const std::string& initial)
    : _window(window), _name(std::move(name)) {
  set(initial);
}

TextVar::~TextVar() {
  stop_watching();
  Tcl_UnsetVar2(_window.interpreter().interp, _name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

void TextVar::on_write(std::function<void()> action) {
  // The old trace has to go before the action is replaced: both would carry the same address, and
  // the new action would run twice per write.
  stop_watching();
  _on_write = std::move(action);
  if (Tcl_TraceVar2(_window.interpreter().interp, _name.c_str(), nullptr,
                    TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, run_on_write, &_on_write) != TCL_OK) {
    // Emptied again because a non-empty `_on_write` is what stop_watching() takes as the sign of a
    // trace to remove.
    _on_write = nullptr;
    throw Error(Tcl_GetStringResult(_window.interpreter().interp));
  }
}

void TextVar::stop_watching() {
  if (!_on_write) return;
  // Tcl finds the trace by its flags, function and data pointer, so these must match the ones
  // given in on_write().
  Tcl_UntraceVar2(_window.interpreter().interp, _name.c_str(), nullptr,
                  TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, run_on_write, &_on_write);
  _on_write = nullptr;
}

std::string TextVar::get() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(_window.interpreter().interp, _name.c_str(), nullptr,
                                 TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!value) throw Error(Tcl_GetStringResult(_window.interpreter().interp));
  int length = 0;
  const char* text = Tcl_GetStringFromObj(value, &length);
  Tcl_DString external;
  Tcl_UtfToExternalDString(_window.interpreter().utf8, text, length, &external);
  // Built from pointer and length, so a NUL inside the text does not cut it short.
  std::string result(Tcl_DStringValue(&external),
                     static_cast<std::size_t>(Tcl_DStringLength(&external)));
  Tcl_DStringFree(&external);
  return result;
}

void TextVar::set(const std::string& text) {
  Tcl_DString internal;
  // For example, the three bytes a, NUL, b become four here, since Tcl writes the NUL as two.
  Tcl_ExternalToUtfDString(_window.interpreter().utf8, text.data(), static_cast<int>(text.size()),
                           &internal);
  Tcl_Obj* value = Tcl_NewStringObj(Tcl_DStringValue(&internal), Tcl_DStringLength(&internal));
  Tcl_DStringFree(&internal);
  // The write trace runs inside this call, so an exception from the on_write() action makes it
  // return null and comes out of set() as an Error.
  if (!Tcl_SetVar2Ex(_window.interpreter().interp, _name.c_str(), nullptr, value,
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
    throw Error(Tcl_GetStringResult(_window.interpreter().interp));
  }
}

}  // namespace tk
