// Page: the one HTML document the server produces itself, the shell that loads the browser
// client (its script, two stylesheets, the icon) and carries the global stylesheet inline.
//
// page() renders the document once per process, on first use (thread-safe), and returns the
// same constant ASCII text to every caller afterwards; the reference stays valid for the life
// of the process. Building it cannot fail.
#pragma once

#include <string>

namespace view {

const std::string& page();

}  // namespace view
