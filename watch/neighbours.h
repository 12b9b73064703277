#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name of another textfile of ours in the folder of `textfile`: a
// regular *.prom file there, not `textfile` itself, that starts as the
// probe's or the launcher's textfile does; the first such name in byte order, or none. The
// node exporter serves one timestamp series of two such files, so the stale
// alert cannot see the other one stop. Nothing is followed: a link, a FIFO or
// a folder by that name is passed over, and an unreadable folder finds none.
namespace watch {

[[nodiscard]] std::optional<std::string> findOtherTextfile(std::string_view textfile);

// The launcher's line about it, without the prefix and line feed.
std::string otherTextfileMessage(std::string_view textfile, std::string_view other);

}  // namespace watch
