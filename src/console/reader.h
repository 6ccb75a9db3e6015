// A game's output stream turned into console lines: each one decoded, masked,
// classified, written to the launch log and kept in the session's ring.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace ostrel {

struct ConsoleSession;

// The text of one raw line: one final LF removed, invalid UTF-8 replaced,
// trailing CR/LF characters removed.
std::string line_text(std::string_view raw);

// Stores one line: log file, level, number, ring, pending. The log is
// flushed by flush_console_log; the reader flushes it after every read.
void store_line(ConsoleSession& s, std::string_view text, bool err);
void flush_console_log(ConsoleSession& s);

// Thread body: reads the descriptor to its end, storing every line, then closes it.
void game_output_reader(int fd, bool err, std::shared_ptr<ConsoleSession> session);

}  // namespace ostrel
