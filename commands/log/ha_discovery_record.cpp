/*
 * Names, reads and rewrites a text file of topics, one per line, filtering on reading so that only
 * strings shaped like discovery config topics come back.
 */
#include "commands/log/ha_discovery_record.h"

#include <fstream>

#include <QDir>
#include <QFileInfo>

#include "commands/log/state_folder.h"
#include "settings/file_error.h"
#include "settings/file_replace.h"

namespace qvr264log {

namespace {

// The length test comes first: the two ends take 14 and 7 characters, so at least 22 are needed,
// the suffix offset cannot wrap and the ends cannot overlap. The MQTT wildcards + and # are
// refused, as one such line would stand for many topics.
bool isConfigTopic(const std::string &t)
{
    const std::string start = "homeassistant/", end = "/config";
    return t.size() > start.size() + end.size() && t.rfind(start, 0) == 0
           && t.compare(t.size() - end.size(), end.size(), end) == 0
           && t.find_first_of("+#") == std::string::npos;
}

}  // namespace

std::string discoveryRecordPath(int16_t adapterType, int16_t portNum)
{
    const std::string folder = loggerStateFolder();
    if (folder.empty())
        return std::string();
    return folder + "ha-discovery-" + std::to_string(adapterType) + "-" + std::to_string(portNum)
           + ".topics";
}

std::set<std::string> readDiscoveryRecord(const std::string &path)
{
    std::set<std::string> topics;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (isConfigTopic(line))
            topics.insert(line);
    return topics;
}

bool writeDiscoveryRecord(const std::string &path, const std::set<std::string> &topics,
                          std::string &why)
{
    QByteArray bytes;
    // A set iterates in sorted order, so the same topics give the same bytes.
    for (const std::string &t : topics)
        bytes += QByteArray::fromStdString(t) + '\n';
    const QString file = QString::fromStdString(path);
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        why = "cannot make the folder " + QFileInfo(file).absolutePath().toStdString();
        return false;
    }
    try {
        // Failure arrives as an exception here and leaves as false with its text.
        ReplaceFileWhole(file, bytes);
    } catch (const IniFileError &e) {
        why = e.what();
        return false;
    }
    return true;
}

}  // namespace qvr264log
