#pragma once
// The batch program run as a process by the tests: its arguments quoted for
// the shell, its standard output and error caught in files of the test's
// folder, read back and removed.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct CBatchOutcome {
    int nExitCode = -1;
    std::string out;
    std::string err;
};

// A whole file as bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One argument for sh, between single quotes.
inline std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `shellPrefix program args…` in sh; the prefix runs in the same shell
// (variables, limits, traps). A shell that ran the program last may have been
// replaced by it, so a signal's end is 128 + the signal, as sh reports it.
inline CBatchOutcome RunBatchProgram(const std::string& program, const std::filesystem::path& dir,
                                     const std::string& shellPrefix,
                                     const std::vector<std::string>& args) {
    // Pieces appended one by one: "x" + std::string trips a false
    // -Wrestrict warning of g++ 12.
    std::string command = shellPrefix;
    command += Quote(program);
    for (const std::string& arg : args) {
        command += ' ';
        command += Quote(arg);
    }
    command += " >";
    command += Quote((dir / "stdout").string());
    command += " 2>";
    command += Quote((dir / "stderr").string());
    const int status = std::system(command.c_str());
    CBatchOutcome outcome;
    outcome.nExitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
    outcome.out = ReadText(dir / "stdout");
    outcome.err = ReadText(dir / "stderr");
    std::filesystem::remove(dir / "stdout");
    std::filesystem::remove(dir / "stderr");
    return outcome;
}
