/*
 * Serves a snapshot tree of the program's accessible nodes over AT-SPI on the accessibility bus,
 * from one detached thread. publish parks each new Tree in pending and wakes the thread through an
 * eventfd. The thread swaps the tree in, signals what changed, and answers calls through fallback
 * vtables whose find callbacks look nodes up by object path in the newest snapshot. The thread
 * also watches the accessibility status on the session bus and reports changes through
 * hooks.wanted. It connects while the status is on and a tree exists, disconnects when the status
 * goes off, and retries after losing the bus. The destructor sets stopping, wakes the thread and
 * waits briefly. The thread shares ownership of Impl, so the state outlives the object.
 */
#include "platform/a11y/AccessibilityBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Platform::A11y {

namespace {

// Each node's object path is this prefix plus its id. The fallback vtables are registered on this
// prefix, so one registration per interface covers every id without registering each node.
constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The reference sent where there is no object: an out-of-range child or an empty hit test.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
// A call on the session bus (the status, the address) waits no longer than this on the service's thread.
constexpr uint64_t kCallTimeoutMicros = 2'000'000;
// After the accessibility bus went away under us, the next attempt to connect.
constexpr int kRetryMillis = 2000;
// How long the service's end waits for its thread before it lets it finish alone.
constexpr std::chrono::milliseconds kStopWait{300};

// The root, id 0, has its own fixed path; any other id is appended in decimal, so 42 gives
// ".../accessible/42". idOf is the inverse.
std::string pathOf(uint64_t id) {
    return id == 0 ? std::string(kRootPath) : std::string(kPrefix) + "/" + std::to_string(id);
}

// Returns nullopt for null, for a foreign path, or for anything after the prefix that is not
// "/root" or "/" followed by decimal digits. For example, ".../accessible/17" gives 17,
// ".../accessible/17a" gives nullopt, and ".../accessible/" gives nullopt.
std::optional<uint64_t> idOf(const char* path) {
    if (!path || std::strncmp(path, kPrefix, std::strlen(kPrefix)) != 0) return std::nullopt;
    const char* rest = path + std::strlen(kPrefix);
    if (std::strcmp(rest, "/root") == 0) return 0;
    if (*rest != '/' || !rest[1]) return std::nullopt;
    uint64_t id = 0;
    for (const char* c = rest + 1; *c; ++c) {
        // The digit loop stops before multiplying by ten could carry the id past 64 bits.
        if (*c < '0' || *c > '9' || id > UINT64_MAX / 10) return std::nullopt;
        id = id * 10 + uint64_t(*c - '0');
    }
    return id;
}

// English names for the roles the tree uses; any other role reads as "panel". GetRoleName and
// GetLocalizedRoleName both reply with these names.
const char* roleName(uint32_t role) {
    switch (role) {
    case kRoleAlert:
        return "alert";
    case kRoleDialog:
        return "dialog";
    case kRoleFrame:
        return "frame";
    case kRoleLabel:
        return "label";
    case kRoleProgressBar:
        return "progress bar";
    case kRolePushButton:
        return "push button";
    case kRoleApplication:
        return "application";
    default:
        return "panel";
    }
}

// Offsets of the protocol's text interface count characters, not bytes.
int32_t characters(const std::string& s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per
    // character. For example, "é" (two bytes) followed by "a" counts 2.
    int32_t n = 0;
    for (const unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Maps character offsets to byte offsets. An end that is negative or past the count means the end
// of the text, and start is clamped into [0, end]. Example: for "aéb", start 1 and end 2 take
// bytes 1 to 3, which is "é".
std::string characterRange(const std::string& s, int32_t start, int32_t end) {
    const int32_t count = characters(s);
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    size_t from = s.size(), to = s.size();
    int32_t at = 0;
    // The loop runs to i == size() so that an end equal to the character count finds the byte
    // offset just past the last character.
    for (size_t i = 0; i <= s.size(); ++i) {
        // Continuation bytes are skipped, so at advances only on the first byte of each character
        // and from and to always fall on character boundaries.
        if (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (at == start && from == s.size()) from = i;
        if (at == end) {
            to = i;
            break;
        }
        ++at;
    }
    return from <= to ? s.substr(from, to - from) : std::string();
}

} // namespace

// The fields up to wakeFd's neighbours are shared with the caller's threads through atomics and
// the two locks. The rest belong to the service thread alone, including every vtable and signal
// callback, since those run inside sd_bus_process on that thread.
struct AccessibilityBus::Impl {
    std::string version;
    Hooks hooks;

    // An eventfd: publish and the destructor add to its counter to wake the poll in run, and run
    // drains it.
    int wakeFd = -1;
    // The destructor sets stopping, and every loop in run checks it. run keeps wantedNow and
    // connectedNow so that wanted() and connected() can read them from any thread.
    std::atomic<bool> stopping{false}, wantedNow{false}, connectedNow{false};
    std::mutex pendingLock;
    std::optional<Tree> pending; // published, not yet taken by the thread
    std::mutex doneLock;
    // Signalled with done under doneLock when run has returned, so the destructor can wait for the
    // thread's end.
    std::condition_variable doneSignal;
    bool done = false; // the thread has ended

    // The thread's own from here.
    sd_bus* session = nullptr;
    // Null whenever there is no connection. emit and the run loop test it, so events are dropped
    // while disconnected.
    sd_bus* a11y = nullptr;
    // The vtable registrations and the pending Embed call, released together by disconnect. Only
    // successful registrations are kept.
    std::vector<sd_bus_slot*> slots;
    // statusDirty starts true, so the first pass reads the status; onStatusChanged sets it again.
    // statusTold makes the first reading reach hooks.wanted even when it is false.
    bool statusDirty = true, enabled = false, statusTold = false;
    int64_t retryAt = 0; // steady milliseconds; 0: no retry pending
    // The snapshot every reply reads from. takePending replaces it whole, and it is cleared when
    // accessibility is switched off.
    Tree tree;
    // This connection's unique bus name, the bus half of every (so) object reference sent out.
    std::string unique;
    // The root's parent. These defaults stand until the registry's answer to Embed replaces them
    // in onEmbedded.
    std::string desktopName = "org.a11y.atspi.Registry", desktopPath = kRootPath;
    // Assigned by the registry through the writable Id property of the Application interface.
    int32_t applicationId = 0;

    // Closes the eventfd. Because both the object and the thread hold Impl, this runs only once
    // the later of the two lets go.
    ~Impl() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Steady clock in milliseconds, so retryAt is unaffected by changes to the wall clock.
    static int64_t nowMillis() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run();
    bool readStatus();
    void connect();
    void disconnect();
    void takePending();
    void announce(const Tree& before, const Tree& after);
    void announceConnection();

    // Events, in the shape every listener expects: detail, two numbers, one value, no properties.
    template <typename Append>
    void emit(const char* interface, const char* member, uint64_t id, const char* detail, int32_t d1,
              int32_t d2, const char* valueType, Append&& appendValue) {
        // Each event is sent from the node's own path as detail, d1, d2, a variant filled by
        // appendValue, and an empty a{sv}. The first failing step stops the rest, so a half-built
        // message is never sent, and the message is released either way.
        if (!a11y) return;
        sd_bus_message* m = nullptr;
        const std::string path = pathOf(id);
        int r = sd_bus_message_new_signal(a11y, &m, path.c_str(), interface, member);
        if (r >= 0) r = sd_bus_message_append(m, "sii", detail, d1, d2);
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', valueType);
        if (r >= 0) r = appendValue(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) sd_bus_send(a11y, m, nullptr);
        sd_bus_message_unref(m);
    }
    // d1 carries the new state, 1 or 0; the variant holds a plain integer 0.
    void emitState(uint64_t id, const char* state, bool on) {
        emit(kEventObject, "StateChanged", id, state, on ? 1 : 0, 0, "i",
             [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); });
    }
    // The whole text counts as one change at offset 0, with d2 as its length in characters. For
    // example, "Done" gives 0 and 4.
    void emitText(uint64_t id, const char* what, const std::string& text) {
        emit(kEventObject, "TextChanged", id, what, 0, characters(text), "s",
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); });
    }
    void emitProperty(uint64_t id, const char* property, const std::string& text) {
        emit(kEventObject, "PropertyChange", id, property, 0, 0, "s",
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); });
    }
    // d1 is the child's index in the parent; the variant is the child's reference on this
    // connection.
    void emitChild(uint64_t parent, const char* what, int32_t index, uint64_t child) {
        const std::string path = pathOf(child);
        emit(kEventObject, "ChildrenChanged", parent, what, index, 0, "(so)", [&](sd_bus_message* m) {
            return sd_bus_message_append(m, "(so)", unique.c_str(), path.c_str());
        });
    }
    // Window events carry no detail or numbers, only the window's name as the value.
    void emitWindow(uint64_t id, const char* member, const std::string& name) {
        emit(kEventWindow, member, id, "", 0, 0, "s",
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); });
    }

    // Replies.
    int appendRef(sd_bus_message* m, std::optional<uint64_t> id) {
        // Without an id, the null path is written, still paired with this connection's name.
        const std::string path = id ? pathOf(*id) : std::string(kNullPath);
        return sd_bus_message_append(m, "(so)", unique.c_str(), path.c_str());
    }
    // Null both for a path outside the prefix and for an id that is not in the current snapshot.
    const Node* nodeAt(const char* path) const {
        const auto id = idOf(path);
        return id ? tree.find(*id) : nullptr;
    }
};

namespace {

using Impl = AccessibilityBus::Impl;

// Every vtable, match and async call is registered with the Impl as userdata.
Impl& self(void* userdata) {
    return *static_cast<Impl*>(userdata);
}

// The node addressed by the path the call was sent to.
const Node* node(sd_bus_message* m, void* userdata) {
    return self(userdata).nodeAt(sd_bus_message_get_path(m));
}

// Returned when a path names an id that the newest snapshot no longer holds, for example a node
// removed by a publish while a client still kept its reference.
int gone(sd_bus_error* error) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "The object is gone.");
}

// Finds: the object exists in the newest snapshot and offers the interface.
template <bool (*Offers)(const Node&)>
int findOffering(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*) {
    // Returning 0 tells sd-bus that no object offering this interface lives at the path. Because
    // the check reads the newest snapshot, nodes appear and vanish with each publish without any
    // re-registration. found hands the Impl on as the handlers' userdata.
    const Node* n = self(userdata).nodeAt(path);
    if (!n || !Offers(*n)) return 0;
    *found = userdata;
    return 1;
}
bool anyNode(const Node&) {
    return true;
}
bool clickable(const Node& n) {
    return n.clickable;
}
bool hasText(const Node& n) {
    return n.text.has_value();
}
bool hasValue(const Node& n) {
    return n.value.has_value();
}
bool isRoot(const Node& n) {
    return n.id == 0;
}
// One find callback per interface, chosen in connect. Action, Text, Value and Application exist
// only on nodes with a click, a text, a value, or id 0.
constexpr auto findAny = findOffering<anyNode>;
constexpr auto findClickable = findOffering<clickable>;
constexpr auto findText = findOffering<hasText>;
constexpr auto findValue = findOffering<hasValue>;
constexpr auto findRoot = findOffering<isRoot>;

// Every node offers Accessible. The root offers Application in place of Component, and the others
// are added by what the node has; a clickable node with a text, for example, lists Accessible,
// Component, Action and Text.
std::vector<std::string> interfacesOf(const Node& n) {
    std::vector<std::string> list{kAccessible, kComponent};
    if (n.id == 0) list = {kAccessible, kApplication};
    if (n.clickable) list.push_back(kAction);
    if (n.text) list.push_back(kText);
    if (n.value) list.push_back(kValue);
    return list;
}

// The 64-bit state set goes out as two 32-bit words, low word first, which is why the array count
// is 2.
int appendStates(sd_bus_message* m, const Node& n) {
    return sd_bus_message_append(m, "au", 2, uint32_t(n.states & 0xFFFFFFFFu), uint32_t(n.states >> 32));
}

// Stops at the first failing append and returns its error; the container is closed only when every
// step succeeded.
int appendStrings(sd_bus_message* m, const std::vector<std::string>& list) {
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (const std::string& s : list)
        if (r >= 0) r = sd_bus_message_append(m, "s", s.c_str());
    return r >= 0 ? sd_bus_message_close_container(m) : r;
}

int appendAttributes(sd_bus_message* m, const std::vector<std::pair<std::string, std::string>>& list) {
    int r = sd_bus_message_open_container(m, 'a', "{ss}");
    for (const auto& [k, v] : list)
        if (r >= 0) r = sd_bus_message_append(m, "{ss}", k.c_str(), v.c_str());
    return r >= 0 ? sd_bus_message_close_container(m) : r;
}

// -1 for the root, for a parent missing from the tree, and for a node its parent does not list.
int32_t indexInParent(const Impl& s, const Node& n) {
    if (n.id == 0) return -1;
    const Node* p = s.tree.find(n.parent);
    if (!p) return -1;
    const auto at = std::find(p->children.begin(), p->children.end(), n.id);
    return at == p->children.end() ? -1 : int32_t(at - p->children.begin());
}

// A reply made by the function, or the error that says the object is gone.
template <typename Fill> int reply(sd_bus_message* call, void* userdata, sd_bus_error* error, Fill&& fill) {
    // Resolves the called path first, so a vanished node becomes an UnknownObject error before any
    // reply is built. A negative result goes back to sd-bus, which answers the caller with an
    // error.
    const Node* n = node(call, userdata);
    if (!n) return gone(error);
    sd_bus_message* r = nullptr;
    int rc = sd_bus_message_new_method_return(call, &r);
    if (rc >= 0) rc = fill(r, *n);
    if (rc >= 0) rc = sd_bus_send(nullptr, r, nullptr);
    sd_bus_message_unref(r);
    return rc;
}

// org.a11y.atspi.Accessible

int propName(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply,
             void* userdata, sd_bus_error* error) {
    // Serves Name, Description and HelpText alike. Any property other than the first two, HelpText
    // included, reads as an empty string.
    const Node* n = self(userdata).nodeAt(path);
    if (!n) return gone(error);
    const std::string_view p(property);
    const std::string& text = p == "Name" ? n->name : p == "Description" ? n->description : std::string();
    return sd_bus_message_append(reply, "s", text.c_str());
}
int propParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* userdata,
               sd_bus_error* error) {
    Impl& s = self(userdata);
    const Node* n = s.nodeAt(path);
    if (!n) return gone(error);
    // The root's parent is the desktop the registry named in its Embed reply, or the default until
    // that answer comes.
    if (n->id == 0) return sd_bus_message_append(reply, "(so)", s.desktopName.c_str(), s.desktopPath.c_str());
    return s.appendRef(reply, n->parent);
}
int propChildCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error* error) {
    const Node* n = self(userdata).nodeAt(path);
    if (!n) return gone(error);
    return sd_bus_message_append(reply, "i", int32_t(n->children.size()));
}
int propLocale(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "en");
}
int propAccessibleId(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
                     void* userdata, sd_bus_error* error) {
    const Node* n = self(userdata).nodeAt(path);
    if (!n) return gone(error);
    // The node's numeric id, in decimal.
    return sd_bus_message_append(reply, "s", std::to_string(n->id).c_str());
}

int getChildAtIndex(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = -1;
    // The argument is read before reply() so that a malformed call fails without touching the
    // tree.
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        // An index out of range gives the null reference, not an error; for example, index 3 on a
        // node with 3 children answers the null path.
        const bool in = index >= 0 && size_t(index) < n.children.size();
        return self(userdata).appendRef(r, in ? std::optional(n.children[size_t(index)]) : std::nullopt);
    });
}
int getChildren(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        int rc = sd_bus_message_open_container(r, 'a', "(so)");
        for (const uint64_t c : n.children)
            if (rc >= 0) rc = self(userdata).appendRef(r, c);
        return rc >= 0 ? sd_bus_message_close_container(r) : rc;
    });
}
int getIndexInParent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        return sd_bus_message_append(r, "i", indexInParent(self(userdata), n));
    });
}
// An empty relation set: no node declares relations.
int getRelationSet(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node&) {
        int rc = sd_bus_message_open_container(r, 'a', "(ua(so))");
        return rc >= 0 ? sd_bus_message_close_container(r) : rc;
    });
}
int getRole(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node& n) { return sd_bus_message_append(r, "u", n.role); });
}
int getRoleName(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node& n) {
        return sd_bus_message_append(r, "s", roleName(n.role));
    });
}
int getState(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node& n) { return appendStates(r, n); });
}
int getAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node& n) { return appendAttributes(r, n.attributes); });
}
int getApplication(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // Every node's application is the root, id 0.
    return reply(m, userdata, error,
                 [&](sd_bus_message* r, const Node&) { return self(userdata).appendRef(r, uint64_t(0)); });
}
int getInterfaces(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node& n) { return appendStrings(r, interfacesOf(n)); });
}

// Properties carry no flags, so their getters run on each read and always show the current
// snapshot.
const sd_bus_vtable kAccessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", propName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", propName, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", propName, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", propParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", propChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", propLocale, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", propAccessibleId, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", getChildAtIndex, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", getChildren, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", getIndexInParent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", getRelationSet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", getRole, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", getRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", getRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", getState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", getAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", getApplication, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", getInterfaces, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// org.a11y.atspi.Component: extents in device pixels, on the screen (0), in the top-level window (1) or from
// the parent's corner (2).

Rect extentsOf(const Impl& s, const Node& n, uint32_t coordinates) {
    // Kind 0 gives screen coordinates. Any other kind starts from the window rectangle, and kind 2
    // then subtracts the parent's window corner unless the parent is the application, a frame or
    // an alert. Example: a button at (40,100) in a panel at (20,80) gives (20,20) for kind 2;
    // under a frame, it keeps (40,100).
    if (coordinates == 0) return n.screen;
    Rect e = n.window;
    if (const Node* p = coordinates == 2 ? s.tree.find(n.parent) : nullptr;
        p && p->role != kRoleApplication && p->role != kRoleFrame && p->role != kRoleAlert)
        e.x -= p->window.x, e.y -= p->window.y;
    return e;
}

int contains(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t x = 0, y = 0;
    uint32_t kind = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &kind); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        const Rect e = extentsOf(self(userdata), n, kind);
        // The rectangle is half-open: a point exactly at x + width is outside.
        return sd_bus_message_append(r, "b", x >= e.x && y >= e.y && x < e.x + e.width && y < e.y + e.height);
    });
}
// Descends from the called node: at each level it takes the first showing child whose extents hold
// the point, and stops when none does. The node itself is never the answer, so a point that hits
// no direct child gives the null reference.
int accessibleAtPoint(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t x = 0, y = 0;
    uint32_t kind = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &kind); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        const Impl& s = self(userdata);
        // The deepest showing descendant under the point.
        std::optional<uint64_t> found;
        const Node* at = &n;
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (const uint64_t c : at->children) {
                const Node* child = s.tree.find(c);
                if (!child || !child->has(kStateShowing)) continue;
                const Rect e = extentsOf(s, *child, kind);
                if (x >= e.x && y >= e.y && x < e.x + e.width && y < e.y + e.height) {
                    found = c, at = child, deeper = true;
                    break;
                }
            }
        }
        return self(userdata).appendRef(r, found);
    });
}
int extents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    uint32_t kind = 0;
    if (const int r = sd_bus_message_read(m, "u", &kind); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        const Rect e = extentsOf(self(userdata), n, kind);
        return sd_bus_message_append(r, "(iiii)", e.x, e.y, e.width, e.height);
    });
}
int position(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    uint32_t kind = 0;
    if (const int r = sd_bus_message_read(m, "u", &kind); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        const Rect e = extentsOf(self(userdata), n, kind);
        return sd_bus_message_append(r, "ii", e.x, e.y);
    });
}
int size(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node& n) {
        // Size is always the screen rectangle's, whatever coordinate kind a client has in mind.
        return sd_bus_message_append(r, "ii", n.screen.width, n.screen.height);
    });
}
int layer(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node& n) {
        // A top-level window is of the window layer, the rest are widgets.
        return sd_bus_message_append(r, "u", n.role == kRoleFrame || n.role == kRoleAlert ? 7u : 3u);
    });
}
int zOrder(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // Z order 0; alpha 1.0 means fully opaque.
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "n", 0); });
}
int alpha(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "d", 1.0); });
}
int grabFocus(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        // Buttons take the keyboard's focus; the rest show it where it is.
        const bool can = n.role == kRolePushButton && n.has(kStateSensitive) && n.has(kStateShowing) &&
                         self(userdata).hooks.focus;
        // The focus hook runs on this thread, before the reply is sent; the reply says whether the
        // hook was called.
        if (can) self(userdata).hooks.focus(n.id);
        return sd_bus_message_append(r, "b", can);
    });
}
int refuse(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // Moving, resizing or scrolling: the window is of a fixed size and place the user chose.
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "b", 0); });
}

// The Set and Scroll methods share refuse, which reads none of their arguments and answers false.
const sd_bus_vtable kComponentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", contains, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", accessibleAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", extents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", position, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", size, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", layer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", zOrder, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", grabFocus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", alpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "iiu", "b", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetSize", "ii", "b", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ScrollTo", "u", "b", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// org.a11y.atspi.Action: one action, "click", which does what a click does.

int propActionCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
    // Every clickable node has exactly one action, the one DoAction index 0 performs.
    return sd_bus_message_append(reply, "i", 1);
}
int actionName(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node&) {
        // Index 0 is the click; any other index gets an empty name, not an error.
        return sd_bus_message_append(r, "s", index == 0 ? "click" : "");
    });
}
int actionNothing(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    // The index is read only so that a malformed call fails; descriptions and key bindings are
    // always empty.
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "s", ""); });
}
int actions(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node&) {
        // One entry of name, description and key binding for the click.
        return sd_bus_message_append(r, "a(sss)", 1, "click", "", "Return");
    });
}
int doAction(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        // Only index 0, on a node both sensitive and showing, and only with a click hook; the
        // reply says whether the click was passed on.
        const bool can =
            index == 0 && n.has(kStateSensitive) && n.has(kStateShowing) && self(userdata).hooks.click;
        // Handed to the GUI thread: the click happens there, after this answer.
        if (can) self(userdata).hooks.click(n.id);
        return sd_bus_message_append(r, "b", can);
    });
}

const sd_bus_vtable kActionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", propActionCount, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", actionNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetName", "i", "s", actionName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", actionName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", actionNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", actions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", doAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// org.a11y.atspi.Text: the label's whole text is its one line, sentence and paragraph; nothing is selected.

int propCharacterCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
                       void* userdata, sd_bus_error* error) {
    const Node* n = self(userdata).nodeAt(path);
    // A node without a text answers CharacterCount as if the object were gone.
    if (!n || !n->text) return gone(error);
    return sd_bus_message_append(reply, "i", characters(*n->text));
}
int propCaret(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The caret always reads 0, matching a text with nothing selected.
    return sd_bus_message_append(reply, "i", 0);
}
int getText(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t start = 0, end = -1;
    if (const int r = sd_bus_message_read(m, "ii", &start, &end); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        // end -1 means to the end. For example, "Ready" with 1 and -1 gives "eady", and a node
        // without a text gives an empty string.
        return sd_bus_message_append(r, "s", characterRange(n.text.value_or(""), start, end).c_str());
    });
}
// The unit around an offset, or (shift -1 or +1) the one before or after it: a character for character
// granularity, else the label's whole text, which has nothing before or after it.
int textAround(sd_bus_message* m, void* userdata, sd_bus_error* error, int shift) {
    int32_t offset = 0;
    uint32_t unit = 0;
    if (const int r = sd_bus_message_read(m, "iu", &offset, &unit); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        const std::string& t = n.text.value_or("");
        const int32_t count = characters(t);
        // Unit 0 is treated as single characters and every other unit as the whole text.
        if (unit == 0) {
            const int32_t at = offset + shift;
            // Example: for "abc", offset 2 after (+1) lands on 3, past the end, so the reply is
            // empty at 3..3; offset 1 before (-1) gives "a" at 0..1.
            if (at < 0 || at >= count)
                return sd_bus_message_append(r, "sii", "", std::clamp(at, 0, count),
                                             std::clamp(at, 0, count));
            return sd_bus_message_append(r, "sii", characterRange(t, at, at + 1).c_str(), at, at + 1);
        }
        if (shift != 0)
            return sd_bus_message_append(r, "sii", "", shift < 0 ? 0 : count, shift < 0 ? 0 : count);
        return sd_bus_message_append(r, "sii", t.c_str(), 0, count);
    });
}
int textAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // GetStringAtOffset shares this handler too.
    return textAround(m, userdata, error, 0);
}
int textBeforeOffset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return textAround(m, userdata, error, -1);
}
int textAfterOffset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return textAround(m, userdata, error, 1);
}
int characterAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t offset = 0;
    if (const int r = sd_bus_message_read(m, "i", &offset); r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* r, const Node& n) {
        const std::string c = characterRange(n.text.value_or(""), offset, offset + 1);
        int32_t code = 0;
        if (!c.empty()) {
            const auto b = static_cast<unsigned char>(c[0]);
            // Continuation bytes expected after the lead byte, read from its top bits. The mask
            // 0x3F >> extra keeps the lead's payload: 5 bits for two bytes, 4 for three, 3 for
            // four.
            const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            code = extra ? b & (0x3F >> extra) : b;
            // Example: "é" is C3 A9. extra is 1, the lead gives 0xC3 & 0x1F = 3, and 3 << 6 | 0x29
            // = 233. An offset outside the text gives an empty string and so 0.
            for (int i = 1; i <= extra && size_t(i) < c.size(); ++i)
                code = code << 6 | (static_cast<unsigned char>(c[size_t(i)]) & 0x3F);
        }
        return sd_bus_message_append(r, "i", code);
    });
}
int zeroSelections(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "i", 0); });
}
int selection(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    // The index is read and ignored: the one selection reported anywhere is empty, 0..0.
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "ii", 0, 0); });
}
int attributeRun(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t offset = 0;
    int includeDefaults = 0;
    if (const int r = sd_bus_message_read(m, "ib", &offset, &includeDefaults); r < 0) return r;
    return reply(m, userdata, error, [](sd_bus_message* r, const Node& n) {
        // No attributes, in one run covering the whole text from 0 to its character count,
        // whatever the offset.
        int rc = appendAttributes(r, {});
        return rc >= 0 ? sd_bus_message_append(r, "ii", 0, characters(n.text.value_or(""))) : rc;
    });
}
int textAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t offset = 0;
    if (const int r = sd_bus_message_read(m, "i", &offset); r < 0) return r;
    return reply(m, userdata, error, [](sd_bus_message* r, const Node& n) {
        int rc = appendAttributes(r, {});
        return rc >= 0 ? sd_bus_message_append(r, "ii", 0, characters(n.text.value_or(""))) : rc;
    });
}
int defaultAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return reply(m, userdata, error, [](sd_bus_message* r, const Node&) { return appendAttributes(r, {}); });
}
// A label's text lies in one box: a character's extents and a range's are the label's own.
int textExtents(sd_bus_message* m, void* userdata, sd_bus_error* error, const char* arguments) {
    int32_t first = 0, second = 0;
    uint32_t kind = 0;
    // Character and range extents read two or three numbers by their call shape. The offsets are
    // then ignored and only the coordinate kind is used.
    const int r = std::strcmp(arguments, "iu") == 0 ? sd_bus_message_read(m, "iu", &first, &kind)
                                                    : sd_bus_message_read(m, "iiu", &first, &second, &kind);
    if (r < 0) return r;
    return reply(m, userdata, error, [&](sd_bus_message* out, const Node& n) {
        const Rect e = extentsOf(self(userdata), n, kind);
        return sd_bus_message_append(out, "iiii", e.x, e.y, e.width, e.height);
    });
}
int characterExtents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return textExtents(m, userdata, error, "iu");
}
int rangeExtents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return textExtents(m, userdata, error, "iiu");
}
int offsetAtPoint(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t x = 0, y = 0;
    uint32_t kind = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &kind); r < 0) return r;
    // Every point maps to offset 0.
    return reply(m, userdata, error,
                 [](sd_bus_message* r, const Node&) { return sd_bus_message_append(r, "i", 0); });
}

const sd_bus_vtable kTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", propCharacterCount, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", propCaret, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", getText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", textAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", textBeforeOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", textAfterOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", textAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", characterAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetNSelections", "", "i", zeroSelections, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSelection", "i", "ii", selection, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", attributeRun, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", textAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", defaultAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", defaultAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", characterExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", rangeExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", offsetAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// org.a11y.atspi.Value: the share of the work done, read-only.

int propValue(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply,
              void* userdata, sd_bus_error* error) {
    const Node* n = self(userdata).nodeAt(path);
    // Nodes without a value answer as gone. MinimumValue falls to the last branch and reads 0;
    // MaximumValue is the node's maximum, else 100.
    if (!n || !n->value) return gone(error);
    const std::string_view p(property);
    const double v = p == "CurrentValue"       ? *n->value
                     : p == "MaximumValue"     ? n->maximum.value_or(100.0)
                     : p == "MinimumIncrement" ? 1.0
                                               : 0.0;
    return sd_bus_message_append(reply, "d", v);
}
int propValueText(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error* error) {
    const Node* n = self(userdata).nodeAt(path);
    if (!n) return gone(error);
    // The value's text is the node's name.
    return sd_bus_message_append(reply, "s", n->name.c_str());
}

const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", propValue, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", propValue, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", propValue, 0, 0),
    SD_BUS_PROPERTY("CurrentValue", "d", propValue, 0, 0),
    SD_BUS_PROPERTY("Text", "s", propValueText, 0, 0),
    SD_BUS_VTABLE_END,
};

// org.a11y.atspi.Application, on the root.

int propToolkit(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                void* userdata, sd_bus_error*) {
    const std::string_view p(property);
    // ToolkitName and Version come from fixed text and start's version; the remaining property,
    // AtspiVersion, takes the last branch.
    const std::string text = p == "ToolkitName" ? "Weft"
                             : p == "Version"   ? self(userdata).version
                                                : std::string("2.1");
    return sd_bus_message_append(reply, "s", text.c_str());
}
int propId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
           sd_bus_error*) {
    return sd_bus_message_append(reply, "i", self(userdata).applicationId);
}
int setId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
          sd_bus_error*) {
    // The registry writes the application's id here; propId reads it back.
    return sd_bus_message_read(value, "i", &self(userdata).applicationId);
}
int locale(sd_bus_message* m, void*, sd_bus_error*) {
    uint32_t category = 0;
    // The category is read and ignored; the locale is always "en".
    if (const int r = sd_bus_message_read(m, "u", &category); r < 0) return r;
    return sd_bus_reply_method_return(m, "s", "en");
}
int busAddress(sd_bus_message* m, void*, sd_bus_error*) {
    // No private connection: every call comes over the accessibility bus.
    return sd_bus_reply_method_return(m, "s", "");
}
int eventListener(sd_bus_message* m, void*, sd_bus_error*) {
    // Registrations are accepted and not recorded, since emit sends every event whether or not
    // anyone listened.
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", propToolkit, 0, 0),
    SD_BUS_PROPERTY("Version", "s", propToolkit, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", propToolkit, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", propId, setId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", busAddress, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterEventListener", "s", "", eventListener, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeregisterEventListener", "s", "", eventListener, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// org.a11y.atspi.Cache: every node at once, for clients that fill their cache in one call.

int cacheItems(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Answers at the fixed cache path, not a node path, so it builds its own reply instead of
    // using reply(). Each record holds the node's reference, the root as application, the parent
    // (the desktop for the root), the index, the child count, the interfaces, the name, the role,
    // the description and the states. The first failure skips every later step.
    Impl& s = self(userdata);
    sd_bus_message* r = nullptr;
    int rc = sd_bus_message_new_method_return(m, &r);
    if (rc >= 0) rc = sd_bus_message_open_container(r, 'a', "((so)(so)(so)iiassusau)");
    for (const Node& n : s.tree.nodes) {
        if (rc >= 0) rc = sd_bus_message_open_container(r, 'r', "(so)(so)(so)iiassusau");
        if (rc >= 0) rc = s.appendRef(r, n.id);
        if (rc >= 0) rc = s.appendRef(r, uint64_t(0));
        if (rc >= 0)
            rc = n.id == 0 ? sd_bus_message_append(r, "(so)", s.desktopName.c_str(), s.desktopPath.c_str())
                           : s.appendRef(r, n.parent);
        if (rc >= 0) rc = sd_bus_message_append(r, "ii", indexInParent(s, n), int32_t(n.children.size()));
        if (rc >= 0) rc = appendStrings(r, interfacesOf(n));
        if (rc >= 0) rc = sd_bus_message_append(r, "sus", n.name.c_str(), n.role, n.description.c_str());
        if (rc >= 0) rc = appendStates(r, n);
        if (rc >= 0) rc = sd_bus_message_close_container(r);
    }
    if (rc >= 0) rc = sd_bus_message_close_container(r);
    if (rc >= 0) rc = sd_bus_send(nullptr, r, nullptr);
    sd_bus_message_unref(r);
    return rc;
}

const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", cacheItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// An error reply, or one that does not read as (so), leaves the default desktop in place. The
// strings are copied at once because name and path point into the message.
int onEmbedded(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // The registry answers with the desktop, the root's parent.
    const char *name = nullptr, *path = nullptr;
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "(so)", &name, &path) >= 0) {
        self(userdata).desktopName = name;
        self(userdata).desktopPath = path;
    }
    return 0;
}

int onStatusChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
    // Only marks the status: run reads the properties at the top of its next pass, outside any
    // callback.
    self(userdata).statusDirty = true;
    return 0;
}

} // namespace

bool AccessibilityBus::Impl::readStatus() {
    bool on = false;
    // Accessibility counts as on if either property is true. A property that cannot be read, for
    // example when no org.a11y.Bus is running, counts as off.
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        sd_bus_error e = SD_BUS_ERROR_NULL;
        int value = 0;
        if (sd_bus_get_property_trivial(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", property,
                                        &e, 'b', &value) >= 0)
            on = on || value;
        sd_bus_error_free(&e);
    }
    return on;
}

void AccessibilityBus::Impl::connect() {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* address = nullptr;
    // The launcher on the session bus gives the accessibility bus's address. A separate client
    // connection is then opened there with the same call timeout.
    int r = sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &e,
                               &reply, "");
    if (r >= 0) r = sd_bus_message_read(reply, "s", &address);
    if (r >= 0) r = sd_bus_new(&a11y);
    if (r >= 0) r = sd_bus_set_address(a11y, address);
    if (r >= 0) r = sd_bus_set_bus_client(a11y, 1);
    if (r >= 0) r = sd_bus_set_method_call_timeout(a11y, kCallTimeoutMicros);
    if (r >= 0) r = sd_bus_start(a11y);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    const char* name = nullptr;
    if (r >= 0) r = sd_bus_get_unique_name(a11y, &name);
    // Any failed step closes what was opened and schedules the next attempt 2000 ms on; run waits
    // for that before calling again.
    if (r < 0) {
        a11y = sd_bus_close_unref(a11y);
        retryAt = nowMillis() + kRetryMillis;
        return;
    }
    // Copied because the name belongs to the connection and is read by every reply and event.
    unique = name;
    // A slot is kept only when its registration succeeded. A failed interface is simply not
    // offered, and the connection stands.
    const auto add = [&](int rc, sd_bus_slot* slot) {
        if (rc >= 0) slots.push_back(slot);
    };
    sd_bus_slot* slot = nullptr;
    add(sd_bus_add_fallback_vtable(a11y, &slot, kPrefix, kAccessible, kAccessibleTable, findAny, this), slot);
    add(sd_bus_add_fallback_vtable(a11y, &slot, kPrefix, kComponent, kComponentTable, findAny, this), slot);
    add(sd_bus_add_fallback_vtable(a11y, &slot, kPrefix, kAction, kActionTable, findClickable, this), slot);
    add(sd_bus_add_fallback_vtable(a11y, &slot, kPrefix, kText, kTextTable, findText, this), slot);
    add(sd_bus_add_fallback_vtable(a11y, &slot, kPrefix, kValue, kValueTable, findValue, this), slot);
    add(sd_bus_add_fallback_vtable(a11y, &slot, kPrefix, kApplication, kApplicationTable, findRoot, this),
        slot);
    add(sd_bus_add_object_vtable(a11y, &slot, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", kCacheTable,
                                 this),
        slot);
    // Embedded with the registry, without waiting for its answer.
    add(sd_bus_call_method_async(a11y, &slot, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket",
                                 "Embed", onEmbedded, this, "(so)", unique.c_str(), kRootPath),
        slot);
    // A success clears any pending retry.
    retryAt = 0;
    connectedNow = true;
    // Tells clients at once which window is active and what has focus, since they may have missed
    // the earlier events.
    announceConnection();
}

void AccessibilityBus::Impl::disconnect() {
    // The slots are released before the connection is closed, so no callback into Impl stays
    // registered.
    for (sd_bus_slot* s : slots)
        sd_bus_slot_unref(s);
    slots.clear();
    // Closed without flushing: a bus that stopped reading must not hold this thread (nor the program's end).
    a11y = sd_bus_close_unref(a11y);
    // connected() reads false from here on.
    connectedNow = false;
}

// The pending tree is taken under the lock and worked on outside it, so publish never waits for
// bus traffic. Only the newest tree is seen: after publish(A) and then publish(B) before the
// thread wakes, only B is compared with the old tree.
void AccessibilityBus::Impl::takePending() {
    std::optional<Tree> next;
    {
        std::lock_guard guard(pendingLock);
        next.swap(pending);
    }
    if (!next) return;
    // The old tree is kept only to compare with the new one.
    Tree before = std::move(tree);
    tree = std::move(*next);
    // Without a connection the tree is still replaced, so the next connect has a current snapshot
    // but nothing is announced.
    if (a11y) announce(before, tree);
}

// Active frames and alerts are announced first, then every focused node.
void AccessibilityBus::Impl::announceConnection() {
    for (const Node& n : tree.nodes)
        if ((n.role == kRoleFrame || n.role == kRoleAlert) && n.has(kStateActive))
            emitWindow(n.id, "Activate", n.name);
    for (const Node& n : tree.nodes)
        if (n.has(kStateFocused)) emitState(n.id, "focused", true);
}

// Nodes are matched by id. Each removed node is reported to its parent in the old tree, with its
// old index, before any addition.
void AccessibilityBus::Impl::announce(const Tree& before, const Tree& after) {
    // Children that went, then those that came, each told to its parent.
    for (const Node& old : before.nodes) {
        if (after.find(old.id)) continue;
        if (const Node* p = before.find(old.parent)) {
            const auto at = std::find(p->children.begin(), p->children.end(), old.id);
            emitChild(p->id, "remove", int32_t(at - p->children.begin()), old.id);
        }
    }
    // Focus gains are collected here and sent at the end.
    std::vector<uint64_t> focusedNow;
    for (const Node& n : after.nodes) {
        const Node* old = before.find(n.id);
        // A new node other than the root is added to its parent. Alerts and dialogs also announce
        // their creation and that they show, and an active frame or alert announces its
        // activation.
        if (!old) {
            if (const Node* p = after.find(n.parent); p && n.id != 0)
                emitChild(p->id, "add", indexInParent(*this, n), n.id);
            if (n.role == kRoleAlert || n.role == kRoleDialog) {
                emitWindow(n.id, "Create", n.name);
                emitState(n.id, "showing", true);
            }
            if (n.has(kStateActive) && (n.role == kRoleAlert || n.role == kRoleFrame))
                emitWindow(n.id, "Activate", n.name);
            if (n.has(kStateFocused)) focusedNow.push_back(n.id);
            continue;
        }
        // For nodes in both trees, name and description changes go out as property changes, and a
        // text change as a delete of the old text followed by an insert of the new. A value is
        // announced only when the new node has one.
        if (n.name != old->name) emitProperty(n.id, "accessible-name", n.name);
        if (n.description != old->description) emitProperty(n.id, "accessible-description", n.description);
        if (n.text != old->text) {
            if (old->text && !old->text->empty()) emitText(n.id, "delete", *old->text);
            if (n.text && !n.text->empty()) emitText(n.id, "insert", *n.text);
        }
        if (n.value != old->value && n.value) {
            emit(kEventObject, "PropertyChange", n.id, "accessible-value", 0, 0, "d",
                 [&](sd_bus_message* m) { return sd_bus_message_append(m, "d", *n.value); });
        }
        if (n.has(kStateActive) && !old->has(kStateActive) && (n.role == kRoleFrame || n.role == kRoleAlert))
            emitWindow(n.id, "Activate", n.name);
        // Watched states are reported both when set and when cleared. Focus is kept apart, so
        // losing it is reported at once and gaining it last.
        const std::pair<State, const char*> watched[] = {
            {kStateShowing, "showing"},     {kStateVisible, "visible"}, {kStateEnabled, "enabled"},
            {kStateSensitive, "sensitive"}, {kStateBusy, "busy"},       {kStateActive, "active"},
        };
        for (const auto& [state, word] : watched)
            if (n.has(state) != old->has(state)) emitState(n.id, word, n.has(state));
        if (n.has(kStateFocused) && !old->has(kStateFocused)) focusedNow.push_back(n.id);
        if (!n.has(kStateFocused) && old->has(kStateFocused)) emitState(n.id, "focused", false);
    }
    // Focus last: a screen reader speaks the newly focused object after the texts that changed with it.
    for (const uint64_t id : focusedNow)
        emitState(id, "focused", true);
}

// One pass: read the status if marked, take any published tree, connect or disconnect, process
// both buses until idle, then poll until a descriptor, a bus deadline or the retry time wakes the
// thread.
void AccessibilityBus::Impl::run() {
    if (sd_bus_open_user(&session) < 0) return; // no session bus: no accessibility either
    // Bounds the blocking status and address calls, which run on this thread.
    sd_bus_set_method_call_timeout(session, kCallTimeoutMicros);
    sd_bus_slot* statusMatch = nullptr;
    // Matched by path, not by the bus's well-known name: the signal carries the launcher's unique name, which
    // this side of the bus cannot map back to the well-known one.
    sd_bus_match_signal(session, &statusMatch, nullptr, "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", onStatusChanged, this);
    while (!stopping) {
        if (statusDirty) {
            statusDirty = false;
            enabled = readStatus();
            // Told at the first reading and at every change.
            const bool changed = enabled != wantedNow.exchange(enabled) || !statusTold;
            statusTold = true;
            // hooks.wanted runs on this thread, and not at all once stopping is set.
            if (changed && hooks.wanted && !stopping) hooks.wanted(enabled);
        }
        takePending();
        // Embedded only with something to serve: a screen reader that asks at once is answered.
        if (enabled && !a11y && !tree.nodes.empty() && (retryAt == 0 || nowMillis() >= retryAt) && !stopping)
            connect();
        // Switching off drops the connection and the snapshot; connect needs a non-empty tree, so
        // nothing connects again until a new publish arrives.
        if (!enabled && a11y) {
            disconnect();
            tree = {}; // the next connection starts from a snapshot made for it
        }
        // A negative result from the session bus only ends its processing; only the accessibility
        // bus's failure counts as lost.
        bool lost = false;
        for (int r = 1; r > 0 && !stopping;)
            r = sd_bus_process(session, nullptr);
        if (a11y) {
            int r = 1;
            while (r > 0 && !stopping)
                r = sd_bus_process(a11y, nullptr);
            lost = r < 0;
        }
        if (lost) { // the accessibility bus went away: try again later
            disconnect();
            retryAt = nowMillis() + kRetryMillis;
            continue;
        }
        if (statusDirty) continue; // the status changed while the buses were read: judged before any wait
        // The wake eventfd and the session bus are always polled, the accessibility bus only while
        // connected.
        pollfd fds[3] = {
            {wakeFd, POLLIN, 0}, {sd_bus_get_fd(session), short(sd_bus_get_events(session)), 0}, {-1, 0, 0}};
        if (a11y) fds[2] = {sd_bus_get_fd(a11y), short(sd_bus_get_events(a11y)), 0};
        int timeout = -1;
        // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, or UINT64_MAX
        // for none. Rounding up keeps the poll from waking just early: 1500 µs ahead gives (1500 +
        // 999) / 1000 = 2 ms. Each wait is capped at 60 s.
        for (sd_bus* b : {session, a11y}) {
            uint64_t until = 0;
            if (b && sd_bus_get_timeout(b, &until) >= 0 && until != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const uint64_t nowMicros = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
                const int ms =
                    until > nowMicros ? int(std::min<uint64_t>((until - nowMicros + 999) / 1000, 60'000)) : 0;
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        // While on but unconnected, waking at least every 2000 ms lets a failed or pending connect
        // be tried again.
        if (enabled && !a11y) timeout = timeout < 0 ? kRetryMillis : std::min(timeout, kRetryMillis);
        ::poll(fds, a11y ? 3 : 2, timeout);
        // Reading the counter resets the eventfd, so the next poll blocks again; its value does
        // not matter.
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
    }
    // Runs after stopping: the connection and the status match are released and the session bus
    // closed.
    if (a11y) disconnect();
    sd_bus_slot_unref(statusMatch);
    session = sd_bus_close_unref(session);
}

// Without an eventfd there is nothing to wake the thread with, so start returns null before any
// thread exists.
std::unique_ptr<AccessibilityBus> AccessibilityBus::start(std::string version, Hooks hooks) {
    auto impl = std::make_shared<Impl>();
    impl->version = std::move(version);
    impl->hooks = std::move(hooks);
    impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wakeFd < 0) return nullptr;
    // The thread holds the service's state as long as it runs, also past the object's end.
    std::thread([impl] {
        impl->run();
        // done is set under the lock, so the destructor's predicate cannot miss the notification.
        std::lock_guard guard(impl->doneLock);
        impl->done = true;
        impl->doneSignal.notify_all();
    }).detach();
    return std::unique_ptr<AccessibilityBus>(new AccessibilityBus(std::move(impl)));
}

AccessibilityBus::AccessibilityBus(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

AccessibilityBus::~AccessibilityBus() {
    // stopping must be set before the write: the woken thread checks it and leaves its loop.
    impl_->stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
    std::unique_lock guard(impl_->doneLock);
    // Waits at most 300 ms. A thread still inside a blocking bus call, which may take up to 2 s,
    // ends later on its own, keeping Impl alive until then.
    impl_->doneSignal.wait_for(guard, kStopWait, [&] { return impl_->done; });
}

// May be called from any thread; only pendingLock is taken. A tree not yet taken by the thread is
// replaced, never queued.
void AccessibilityBus::publish(Tree tree) {
    {
        std::lock_guard guard(impl_->pendingLock);
        impl_->pending = std::move(tree);
    }
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter, which wakes the thread's poll.
    [[maybe_unused]] const ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
}

bool AccessibilityBus::wanted() const {
    // The last status run read; false until the first reading.
    return impl_->wantedNow;
}

bool AccessibilityBus::connected() const {
    // True from a successful connect until disconnect.
    return impl_->connectedNow;
}

} // namespace Platform::A11y
