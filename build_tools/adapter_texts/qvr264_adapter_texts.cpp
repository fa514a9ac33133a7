// qvr264-adapter-texts: run by the build to write the adapter-type lists of
// the help texts, the man pages and the package description from the
// adapter table.
//   header OUT              a C++ header with the program's help lines
//   man IN OUT program|scan IN with its marker line replaced by the list
//   description OUT         the package description's sentence, wrapped
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "build_tools/adapter_texts/adapter_texts.h"

namespace {

// The line of a man page that the list replaces.
const char kMarker[] = ".\\\" adapter types";

std::string cString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n\"\n    \"";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

bool writeFile(const char *path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "qvr264-adapter-texts: cannot write %s\n", path);
        return false;
    }
    return true;
}

int man(const char *in, const char *out, bool forScan)
{
    std::ifstream page(in);
    if (!page) {
        std::fprintf(stderr, "qvr264-adapter-texts: cannot read %s\n", in);
        return 1;
    }
    std::string line, text;
    bool replaced = false;
    while (std::getline(page, line)) {
        if (line == kMarker) {
            text += adapter_texts::roffList(forScan);
            replaced = true;
        } else {
            text += line + "\n";
        }
    }
    if (!replaced) {
        std::fprintf(stderr, "qvr264-adapter-texts: %s has no line \"%s\"\n", in, kMarker);
        return 1;
    }
    return writeFile(out, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "header") == 0) {
        const std::string text = "// Written by qvr264-adapter-texts from the adapter table.\n"
                                 "#pragma once\n"
                                 "constexpr char kAdapterTypeShortList[] =\n    "
                                 + cString(adapter_texts::shortList(21, 80)) + ";\n"
                                 "constexpr char kAdapterTypeHelpList[] =\n    "
                                 + cString(adapter_texts::helpList(2, 80, false)) + ";\n";
        return writeFile(argv[2], text) ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "man") == 0
        && (std::strcmp(argv[4], "program") == 0 || std::strcmp(argv[4], "scan") == 0))
        return man(argv[2], argv[3], std::strcmp(argv[4], "scan") == 0);
    if (argc == 3 && std::strcmp(argv[1], "description") == 0)
        return writeFile(argv[2], adapter_texts::descriptionSentence(72)) ? 0 : 1;
    std::fprintf(stderr,
                 "usage: qvr264-adapter-texts header OUT | man IN OUT program|scan | "
                 "description OUT\n");
    return 2;
}
