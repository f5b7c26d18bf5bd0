#pragma once

// How a program that takes a few options answers its command line: the options it knows, and
// the first argument it does not understand refused, so that a typo never writes a file.

#include <initializer_list>
#include <optional>
#include <string_view>

namespace tessolan {

// What a command line of at most one argument asks for: the argument, when it is one of `known`
// (or empty, when there is none), with the argument after it when it is one of `taking_a_value`;
// nothing when there are more arguments or it is another one.
struct CommandLine {
    std::string_view option;
    std::optional<std::string_view> unknown;  // the first argument not understood
    std::string_view value;                   // of an option that takes one
};
CommandLine read_command_line(int argc, char** argv, std::initializer_list<std::string_view> known,
                              std::initializer_list<std::string_view> taking_a_value = {});

// The exit status of a call the program does not understand, which writes no file.
inline constexpr int WRONG_CALL = 2;

// Prints "<program>: unknown argument "<argument>"" and " run <program> --help for the usage" on
// standard error, and gives the exit status of a wrong call, 2.
int refuse(std::string_view program, std::string_view argument);
// Prints `text` on standard output and gives the exit status of an answer, 0.
int answer(std::string_view text);
// Prints "<program>: <reason>" on standard error and gives the exit status of a failure, 1.
int fail(std::string_view program, std::string_view reason);
// Prints "<program>: <text>" on standard error and gives the exit status of a success, 0: an
// answer that has nothing for standard output.
int remark(std::string_view program, std::string_view text);

}  // namespace tessolan
