#include "app/port_memory.h"

#include "common/text/str_to_int.h"

void TPortMemory::NoteLoaded(const QString &sPortNum, const QString &sAdapterType)
{
    sPortNumM = sPortNum;
    sAdapterTypeM = sAdapterType;
}

void TPortMemory::NoteOpened(int16_t siPortNum, int16_t siAdapterType)
{
    // The numbers that opened, not the boxes' texts: a box may hold a text
    // that does not convert while its field keeps the number that worked.
    sPortNumM = QString::number(siPortNum);
    sAdapterTypeM = QString::number(siAdapterType);
}

void TPortMemory::NoteFailed()
{
    boFailedM = true;
}

QString TPortMemory::sPortNumToSave(const QString &sInBox) const
{
    return boFailedM ? sPortNumM : sInBox;
}

QString TPortMemory::sAdapterTypeToSave(const QString &sInBox) const
{
    return boFailedM ? sAdapterTypeM : sInBox;
}

QString TPortMemory::sLockOutHint(int16_t siPortNum, int16_t siAdapterType) const
{
    int32_t liPortL = 0;
    int32_t liTypeL = 0;
    if (!boFailedM || !TryDecStrToInt(sPortNumM, liPortL) || !TryDecStrToInt(sAdapterTypeM, liTypeL)
        || liPortL != siPortNum || liTypeL != siAdapterType)
        return QString();
    return QStringLiteral(
        "The settings file keeps this adapter type and port number. To start "
        "once on others, run for example: qvr264 --adapter-type 99 --port 99");
}
