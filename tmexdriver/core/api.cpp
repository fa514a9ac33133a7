// The driver's eight calls: handle and set-up checks, then the network layer
// and the session's link. One lock serialises them; the program calls from
// one thread, tools and tests may not.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/core/adapter_types.h"
#include "tmexdriver/core/driver_hooks.h"
#include "tmexdriver/core/sessions.h"
#include "tmexdriver/core/state_buffer.h"
#include "tmexdriver/devices/ds18x20_calls/thermometer_bytes.h"
#include "tmexdriver/log/driver_log.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/network/rom_ops.h"
#include "tmexdriver/transport/port_paths.h"

using tmex::seam::Function;

namespace tmex {

namespace {

std::mutex gMutex;
SessionTable gSessions;
CallObserver *gObserver = nullptr;  // the test seam, when a test uses it
// Each caller's own: another thread's start must not change what this one
// tells its user.
thread_local std::string gStartReason;
thread_local std::string gSetupReason;
thread_local LineCondition gLineCondition = LineCondition::Unknown;
thread_local std::string gLineWhere;

// A failure's reason where the failing step gave none (a result the test
// seam made up, say).
std::string orResult(const std::string &reason, int32_t result)
{
    return reason.empty() ? "the driver gave result " + std::to_string(result) : reason;
}

std::string setupReason(int result, const std::string &where)
{
    const std::string on = where.empty() ? "" : " on " + where;
    switch (result) {
    case kSetupOk: return "";
    case kSetupNoAdapter:
        return "no adapter answered" + on
               + ": check that the adapter is plugged in, that the adapter type is its kind, and "
                 "that the port number names its device (the README's port table)";
    case kSetupShorted:
        return "the 1-Wire line is shorted" + on
               + ": check the wiring between the adapter and the chips";
    default:
        return "the adapter" + on + " failed during set-up (driver result " + std::to_string(result)
               + "); if it was unplugged, plug it in again";
    }
}

// A port as the user knows it: a serial adapter's by its device, which may
// be a path given for an internal port number, others by their number.
std::string portName(int16_t portType, int16_t portNum)
{
    const std::string type = "adapter type " + std::to_string(portType);
    const AdapterType *t = findAdapterType(portType);
    const std::string device =
        t && t->takesDevicePaths ? transport::devicePathForPort(portNum) : std::string();
    return device.empty() ? type + " port " + std::to_string(portNum) : type + " on " + device;
}

// Keeps what the reset of the call now running said of the line.
void noteReset(const Link &link, int reset)
{
    // The device's name only where a reason will say it: a good reset, the
    // common case, costs no string.
    if (reset != kResetPresence)
        gLineWhere = link.where();
    if (reset == kResetPresence)
        gLineCondition = LineCondition::Answered;
    else if (reset == kResetShorted)
        gLineCondition = LineCondition::Shorted;
    else if (reset == kResetNoPresence)
        gLineCondition =
            link.reportsShortedLine() ? LineCondition::Silent : LineCondition::SilentUnsure;
    else
        gLineCondition = LineCondition::Unknown;
}

// Runs `impl` under the lock, unless the observer supplies the result.
template <size_t N, typename Impl>
int32_t observed(Function f, const int32_t (&args)[N], Impl impl)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gObserver)
        return impl();
    if (std::optional<int32_t> injected = gObserver->before(f, args, N)) {
        gObserver->after(f, args, N, *injected, true);
        return *injected;
    }
    const int32_t result = impl();
    gObserver->after(f, args, N, result, false);
    return result;
}

// The session behind `handle`, ready for the network: null with `error` set
// (XINVALID_SESSION, BPORT_NOT_INITIALIZED) otherwise.
Session *readySession(int32_t handle, int &error)
{
    Session *s = gSessions.find(handle);
    if (!s) {
        error = XINVALID_SESSION;
        return nullptr;
    }
    if (!s->setUp) {
        error = BPORT_NOT_INITIALIZED;
        return nullptr;
    }
    return s;
}

// A call that starts with a reset first does the set-up another session
// asked for while a transaction was on the line. A set-up that fails there
// leaves the call's own reset to say what is wrong.
void startTransaction(OpenPort &port)
{
    port.line.forget();
    port.lineUser = 0;
    if (!port.setupPending)
        return;
    port.setupPending = false;
    port.setUp = port.link->setup() == kSetupOk;
}

// After a call on the line: whether `handle`'s transaction goes on.
void noteLineUse(OpenPort &port, int32_t handle, bool goesOn)
{
    port.lineUser = goesOn ? handle : 0;
}

// readySession for a call with a state buffer that starts afresh on the
// line (a selection, a search): null with `error` also for a null buffer.
// What the network layer kept of the line is dropped.
Session *readyForSelection(int32_t handle, const void *stateBuffer, int &error)
{
    Session *s = readySession(handle, error);
    if (s && !stateBuffer) {
        error = BNO_SUCH_FUNCTION;
        return nullptr;
    }
    if (s)
        startTransaction(*s->port);
    return s;
}

// TMStrongAccess and TMAccess: select the state buffer's current device.
int16_t accessCall(Function f, int32_t session, const void *stateBuffer,
                   int (*select)(Link &, const Rom &, int *))
{
    const int32_t args[] = {session};
    return int16_t(observed(f, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readyForSelection(session, stateBuffer, error);
        if (!s)
            return error;
        const Rom rom = currentRom(stateBuffer);
        int reset = -1;
        const int r = select(*s->port->link, rom, &reset);
        noteReset(*s->port->link, reset);
        if (r == 1)
            s->port->line.selected(rom[0]);
        noteLineUse(*s->port, session, r == 1);
        return r;
    }));
}

}  // namespace

void setCallObserver(CallObserver *observer)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gObserver = observer;
}

void endAllSessions()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSessions.endAll();
}

void detachPort(int16_t portType, int16_t portNum)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSessions.detach(portType, portNum);
}

int16_t sessionSearch(int32_t session, void *stateBuffer, bool first, Rom &rom, bool alarmOnly)
{
    const uint8_t command = alarmOnly ? kAlarmSearch : kSearchRom;
    const int32_t args[] = {session, first, command};
    return int16_t(observed(Function::SessionSearch, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readyForSelection(session, stateBuffer, error);
        if (!s)
            return error;
        SearchState state = first ? SearchState{} : searchState(stateBuffer);
        if (first)
            s->port->link->searchWalkStarts();
        int reset = -1;  // stays so when the search had nothing left to find
        const int r = searchNext(*s->port->link, state, command, &reset);
        if (reset >= 0)
            noteReset(*s->port->link, reset);
        if (r >= 0)
            setSearchState(stateBuffer, state);
        if (r == 1)
            rom = state.rom;
        noteLineUse(*s->port, session, r == 1);
        return r;
    }));
}

int16_t sessionArmPullup(int32_t session)
{
    const int32_t args[] = {session};
    return int16_t(observed(Function::SessionArmPullup, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readySession(session, error);
        if (!s)
            return error;
        s->port->line.armPullupForNextByte();
        return 1;
    }));
}

std::string chipIdBoxForm(const Rom &rom)
{
    return chipIdFromRom(rom);
}

int16_t sessionSkipRom(int32_t session)
{
    const int32_t args[] = {session};
    return int16_t(observed(Function::SessionSkipRom, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readySession(session, error);
        if (!s)
            return error;
        startTransaction(*s->port);
        int reset = -1;
        const int r = skipRom(*s->port->link, &reset);
        noteReset(*s->port->link, reset);
        if (r == 1)
            s->port->line.selectedAll();
        noteLineUse(*s->port, session, r == 1);
        return r;
    }));
}

int16_t sessionCommand(int32_t session, const Rom *rom, uint8_t command, uint8_t *read,
                       size_t readLen, bool pullup)
{
    // The command byte second, as TMTouchByte's, so a test can pick calls by it.
    int32_t args[13] = {session, command, int32_t(readLen), pullup, rom != nullptr};
    if (rom)
        for (int i = 0; i < 8; ++i)
            args[5 + i] = (*rom)[size_t(i)];
    return int16_t(observed(Function::SessionCommand, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readySession(session, error);
        if (!s)
            return error;
        if ((readLen > 0 && !read) || (pullup && readLen > 0) || readLen > kMostCommandReads)
            return BNO_SUCH_FUNCTION;
        startTransaction(*s->port);
        int reset = -1;
        const int r = chipCommand(*s->port->link, rom, command, read, readLen, pullup, &reset);
        noteReset(*s->port->link, reset);
        // Bytes read as zeros, all of them: no chip sends that for a whole
        // scratchpad, a line held low does. Only bytes read count: without
        // a presence `read` still holds what the caller left in it.
        if (r == 1 && readLen > 1
            && std::all_of(read, read + readLen, [](uint8_t b) { return b == 0; }))
            noteReset(*s->port->link, kResetShorted);
        // A command left under the pull-up (a conversion) goes on.
        noteLineUse(*s->port, session, r >= 0 && pullup);
        return r;
    }));
}

std::string startFailureReason()
{
    return gStartReason;
}
std::string setupFailureReason()
{
    return gSetupReason;
}

LineCondition lineCondition()
{
    return gLineCondition;
}

std::string lineReason()
{
    const std::string on = gLineWhere.empty() ? "" : " on " + gLineWhere;
    switch (gLineCondition) {
    case LineCondition::Shorted: return setupReason(kSetupShorted, gLineWhere);
    case LineCondition::Silent: return "no chip answered the reset" + on;
    case LineCondition::SilentUnsure:
        return "no chip answered the reset" + on
               + "; this adapter cannot tell a shorted line from an empty one, so check the "
                 "wiring too";
    default: return "";
    }
}

}  // namespace tmex

using namespace tmex;

extern "C" {

int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, void *reserved)
{
    const int32_t args[] = {portNum, portType};
    std::string whyNot;
    const int32_t result = observed(Function::TMExtendedStartSession, args, [&]() -> int32_t {
        int32_t r;
        if (reserved) {
            whyNot = "the third argument must be null";
            r = BNO_SUCH_FUNCTION;
        } else {
            r = gSessions.start(portNum, portType, whyNot);
        }
        const std::string source = portName(portType, portNum);
        if (r <= 0)
            log::fault(source, "cannot open " + source + ": " + whyNot);
        else
            log::faultEnded(source, source + " opens again");
        return r;
    });
    gStartReason = result > 0 ? "" : orResult(whyNot, result);
    return result;
}

int16_t TMSetup(int32_t session)
{
    const int32_t args[] = {session};
    std::string reason;
    gLineCondition = LineCondition::Unknown;
    const int32_t result = observed(Function::TMSetup, args, [&]() -> int32_t {
        Session *s = gSessions.find(session);
        if (!s) {
            reason = "the session was not started or has ended";
            return XINVALID_SESSION;
        }
        OpenPort &port = *s->port;
        const bool underWay = port.line.inTransaction() || port.link->level() != 0;
        if (port.setUp && underWay && port.lineUser != 0 && port.lineUser != session
            && gSessions.find(port.lineUser)) {
            // Another session's transaction is under way (the window's
            // activation comes in the pauses of a reading, in its conversion
            // under the pull-up or between its scratchpad reads): a reset
            // now would cut it. The link is set up already; the set-up's
            // reset goes before the next transaction's. Between
            // transactions the set-up is made at once, as ever.
            port.setupPending = true;
            s->setUp = true;
            return kSetupOk;
        }
        port.line.forget();
        port.lineUser = 0;
        port.setupPending = false;
        const int r = port.link->setup();
        port.setUp = r == kSetupOk;
        s->setUp = r == kSetupOk;
        if (r == kSetupShorted)
            noteReset(*s->port->link, kResetShorted);
        reason = setupReason(r, s->port->link->where());
        return r;
    });
    gSetupReason = result == kSetupOk ? "" : orResult(reason, result);
    return int16_t(result);
}

int16_t TMEndSession(int32_t session)
{
    const int32_t args[] = {session};
    return int16_t(observed(Function::TMEndSession, args, [&]() -> int32_t {
        if (Session *s = gSessions.find(session)) {
            s->port->line.forget();
            s->port->lineUser = 0;
        }
        return gSessions.end(session) ? 1 : XINVALID_SESSION;
    }));
}

int16_t TMRom(int32_t session, void *stateBuffer, int16_t *rom)
{
    int32_t args[9] = {session};
    if (rom)
        for (int i = 0; i < 8; ++i)
            args[i + 1] = rom[i];
    return int16_t(observed(Function::TMRom, args, [&]() -> int32_t {
        Session *s = gSessions.find(session);
        if (!s)
            return XINVALID_SESSION;
        s->port->line.forget();
        if (!stateBuffer || !rom)
            return BNO_SUCH_FUNCTION;
        Rom bytes;
        for (int i = 0; i < 8; ++i)
            bytes[i] = uint8_t(rom[i] & 0xFF);
        setCurrentRom(stateBuffer, bytes);
        return 1;
    }));
}

int16_t TMStrongAccess(int32_t session, void *stateBuffer)
{
    return accessCall(Function::TMStrongAccess, session, stateBuffer, strongAccess);
}

int16_t TMAccess(int32_t session, void *stateBuffer)
{
    return accessCall(Function::TMAccess, session, stateBuffer, matchRom);
}

int16_t TMTouchByte(int32_t session, int16_t byte)
{
    const int32_t args[] = {session, byte};
    return int16_t(observed(Function::TMTouchByte, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readySession(session, error);
        if (!s)
            return error;
        planThermometerByte(s->port->line, uint8_t(byte & 0xFF));
        const int r = s->port->line.touchByte(*s->port->link, uint8_t(byte & 0xFF));
        if (r >= 0 && s->port->line.readAheadHeldLow())
            noteReset(*s->port->link, kResetShorted);  // the scratchpad read as zeros
        noteLineUse(*s->port, session, r >= 0);
        return r;
    }));
}

int16_t TMOneWireLevel(int32_t session, int16_t operation, int16_t level, int16_t prime)
{
    const int32_t args[] = {session, operation, level, prime};
    return int16_t(observed(Function::TMOneWireLevel, args, [&]() -> int32_t {
        int error = 0;
        Session *s = readySession(session, error);
        if (!s)
            return error;
        s->port->line.forget();
        Link &link = *s->port->link;
        if (operation == kLevelOpRead)
            return link.level();
        if (operation != kLevelOpSet || prime != kPrimeImmediate
            || (level != kLevelNormal && level != kLevelStrongPullup))
            return BNO_SUCH_FUNCTION;
        const int r = link.setLevel(level);
        // A conversion under the strong pull-up is in progress too.
        noteLineUse(*s->port, session, r >= 0);
        return r;
    }));
}

}  // extern "C"
