// The driver's reason for a failed session start or port set-up, as a
// sentence for the failure box.
#ifndef DRIVER_SUPPORT_FAILURE_REASONS_H
#define DRIVER_SUPPORT_FAILURE_REASONS_H

#include <QString>

// Empty when the latest call of that kind succeeded.
QString sStartFailureReason();
QString sSetupFailureReason();
// The set-up's failure as one line for standard error, naming the port.
QString sSetupFailureLine(int iPortNum, int iAdapterType);

#endif
