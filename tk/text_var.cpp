// SPDX-License-Identifier: MIT
#include "tk/text_var.h"

#include "tk/interpreter.h"

namespace tk {

TextVar::TextVar(MainWindow& window, std::string name, const std::string& initial)
    : _window(window), _name(std::move(name)) {
  set(initial);
}

TextVar::~TextVar() {
  Tcl_UnsetVar2(_window.interpreter().interp, _name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string TextVar::get() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(_window.interpreter().interp, _name.c_str(), nullptr,
                                 TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!value) throw Error(Tcl_GetStringResult(_window.interpreter().interp));
  int length = 0;
  const char* text = Tcl_GetStringFromObj(value, &length);
  Tcl_DString external;
  Tcl_UtfToExternalDString(_window.interpreter().utf8, text, length, &external);
  std::string result(Tcl_DStringValue(&external),
                     static_cast<std::size_t>(Tcl_DStringLength(&external)));
  Tcl_DStringFree(&external);
  return result;
}

void TextVar::set(const std::string& text) {
  Tcl_DString internal;
  Tcl_ExternalToUtfDString(_window.interpreter().utf8, text.data(), static_cast<int>(text.size()),
                           &internal);
  Tcl_Obj* value = Tcl_NewStringObj(Tcl_DStringValue(&internal), Tcl_DStringLength(&internal));
  Tcl_DStringFree(&internal);
  if (!Tcl_SetVar2Ex(_window.interpreter().interp, _name.c_str(), nullptr, value,
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
    throw Error(Tcl_GetStringResult(_window.interpreter().interp));
  }
}

}  // namespace tk
