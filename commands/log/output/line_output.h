// Where the log's lines go: a file opened for appending, or standard
// output. Each line goes out whole in one write, nothing held back in a
// buffer, so a reader (or a crash) never sees half a line.
#ifndef COMMANDS_LOG_OUTPUT_LINE_OUTPUT_H
#define COMMANDS_LOG_OUTPUT_LINE_OUTPUT_H

#include <string>

namespace qvr264log {

class LineOutput {
public:
    LineOutput() = default;
    ~LineOutput();
    LineOutput(const LineOutput &) = delete;
    LineOutput &operator=(const LineOutput &) = delete;

    // `path` empty: standard output. False with `whyNot` when the file
    // cannot be opened or created.
    bool open(const std::string &path, std::string &whyNot);
    // Opens the file again by its name (appending, made anew if it has
    // been moved away), for a log rotation. On failure the old file stays
    // in use and `whyNot` says why. Standard output stays as it is.
    bool reopen(std::string &whyNot);
    // True when nothing was written there before: a new or empty file, or a
    // standard output that is no file (a terminal, a pipe).
    bool isNew() const { return isNew_; }
    // False with `whyNot` when the line could not be written whole.
    bool write(const std::string &line, std::string &whyNot);

private:
    bool openFile(std::string &whyNot);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool isNew_ = true;
    std::string name_;
};

}  // namespace qvr264log

#endif
