// Lines on standard output: the login guard's and the mail layer's notices.
//
// write_stdout_line() writes the text and one line feed through C stdio (which std::cout is
// synchronised with) and flushes, so that lines appear whole and in order. A failed write
// throws std::system_error; callers run it as an outside step or let it escape.
#pragma once

#include <string_view>

namespace app {

void write_stdout_line(std::string_view text);

}  // namespace app
