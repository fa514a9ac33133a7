// Which port number and adapter type the settings save writes. Saving the
// values of a failed session start or set-up would make every later start
// fail the same way, so after a failure the close keeps the values that
// last opened in this run or, where none did, those the settings load gave.
#ifndef APP_PORT_MEMORY_H
#define APP_PORT_MEMORY_H

#include <cstdint>

#include <QString>

class TPortMemory {
public:
    // The texts the settings file gave (or their defaults).
    void NoteLoaded(const QString &sPortNum, const QString &sAdapterType);
    // A session started and set up on these values.
    void NoteOpened(int16_t siPortNum, int16_t siAdapterType);
    // A session start or set-up failed.
    void NoteFailed();

    // What to save, given the boxes' texts.
    QString sPortNumToSave(const QString &sInBox) const;
    QString sAdapterTypeToSave(const QString &sInBox) const;

    // After a failure on these numbers, a word on how to start on others
    // when the close would keep the very numbers that failed (they came from
    // the settings file); empty otherwise.
    QString sLockOutHint(int16_t siPortNum, int16_t siAdapterType) const;

private:
    QString sPortNumM, sAdapterTypeM;
    bool boFailedM = false;
};

#endif
