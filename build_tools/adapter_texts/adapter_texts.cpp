/*
 * Turns the adapter table into prose for help texts, man pages and the package description. The
 * public lists all walk the pointers that types() collects, in table order, so each text names the
 * same adapters in the same sequence. paragraph() builds the full text of one type, which
 * helpList() wraps into columns and roffList() escapes for roff; the short list and the
 * description join the whole table into one run of text. No state is kept between calls.
 */
#include "build_tools/adapter_texts/adapter_texts.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "tmexdriver/core/adapter_types.h"

namespace adapter_texts {

namespace {

std::vector<const tmex::AdapterType *> types()
{
    std::vector<const tmex::AdapterType *> all;
    for (const tmex::AdapterType *t = tmex::adapterTypesBegin(); t != tmex::adapterTypesEnd(); ++t)
        all.push_back(t);
    return all;
}

// Fills lines of at most `width` columns with the words of `text`; the first
// line continues a column `start`, the others start with `indent` spaces.
std::string wrap(const std::string &text, int start, int indent, int width)
{
    std::istringstream words(text);
    std::string word, out;
    int column = start;
    bool lineEmpty = true;
    while (words >> word) {
        // The 1 is the space before the word, and a line may fill the width exactly. With width 10
        // and column 7, "de" makes 7 + 1 + 2 = 10 and stays, then "f" makes 12 and moves down. A
        // word wider than the line is never split: it stands alone and overruns.
        if (!lineEmpty && column + 1 + int(word.size()) > width) {
            out += "\n" + std::string(size_t(indent), ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += int(word.size());
        lineEmpty = false;
    }
    return out;
}

std::string withoutPort(const tmex::AdapterType &type)
{
    if (!type.listPorts)
        return "Without a port number it reads port " + std::to_string(type.defaultPort);
    if (type.listedPortsAreLines)
        return "Without a port number it reads every port there is";
    return "Without a port number it lists the devices there are, to choose one";
}

std::string paragraph(const tmex::AdapterType &type, bool forScan)
{
    std::string text = type.name;
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    // An empty hardware text drops the brackets; the pointer itself must not be null.
    if (*type.hardware)
        text += std::string(" (") + type.hardware + ")";
    text += ". Port numbers: " + std::string(type.portNumbers) + ".";
    // The scan takes a path where a port number goes; the program's
    // --port and its box take numbers only.
    if (forScan && type.takesDevicePaths)
        text += " A device path may stand for the port number.";
    if (forScan)
        text += " " + withoutPort(type) + ".";
    return text;
}

// In roff a bare "-" can be set as a hyphen and a backslash starts an escape, so both get a
// backslash in front: "1-Wire" becomes "1\-Wire".
std::string roffEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '-' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string shortList(int indent, int width)
{
    std::string text;
    for (const tmex::AdapterType *t : types()) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(t->portType) + " " + t->name;
    }
    // wrap() only counts the starting column, so the first line's spaces are added here.
    return std::string(size_t(indent), ' ') + wrap(text, indent, indent, width);
}

std::string helpList(int indent, int width, bool forScan)
{
    std::string out;
    for (const tmex::AdapterType *t : types()) {
        const std::string number = std::to_string(t->portType);
        const int textColumn = indent + 4;
        std::string head = std::string(size_t(indent), ' ') + number;
        // Pads the number to the text column: with indent 2, "20" ends at column 4 and gets two
        // spaces to reach 6.
        head += std::string(size_t(textColumn - int(head.size())), ' ');
        out += head + wrap(paragraph(*t, forScan), textColumn, textColumn, width) + "\n";
    }
    return out;
}

std::string roffList(bool forScan)
{
    std::string out;
    // Each paragraph stays one long line, since roff fills the lines itself.
    for (const tmex::AdapterType *t : types())
        out += ".TP\n.B " + std::to_string(t->portType) + "\n" + roffEscape(paragraph(*t, forScan))
               + "\n";
    return out;
}

std::string descriptionPhrase()
{
    const std::vector<const tmex::AdapterType *> all = types();
    std::string out;
    for (size_t i = 0; i < all.size(); ++i) {
        // Of three types, the second follows ", " and the third " or "; of two, just " or " is
        // used.
        if (i > 0)
            out += i + 1 == all.size() ? " or " : ", ";
        out += std::string("a ") + all[i]->name;
        if (*all[i]->hardware)
            out += std::string(" (") + all[i]->hardware + ")";
    }
    return out;
}

std::string descriptionSentence(int width)
{
    return wrap("It reaches the chip through " + descriptionPhrase() + ".", 0, 0, width);
}

}  // namespace adapter_texts
