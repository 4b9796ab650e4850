/*
 * Message maps are static per-class tables: DECLARE_MESSAGE_MAP goes in the class, and
 * BEGIN_MESSAGE_MAP, the entry macros and END_MESSAGE_MAP go in one source file. Each table points
 * to its base class's table through a function, so a lookup can walk from the object's class
 * upward. The virtual GetMessageMap picks the starting table from the object's dynamic class,
 * while the static GetThisMessageMap, declared anew in each class, names that class's own table.
 * Entries call captureless lambdas, which convert to AFX_PMSG and cast the target back to the
 * class whose map holds them.
 */
#pragma once
// Message maps: each window class lists the messages it handles and the member that handles
// each; a message it does not list goes to its base class's map, and so on up to CCmdTarget.

#include "platform/afx/AfxMsg.h"

class CCmdTarget;
class CWnd;

// Each entry calls its handler through a small function that unpacks the message's arguments.
using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

// AFX_MSGMAP stores no count, so END_MESSAGE_MAP closes each table with an all-zero entry. Entries
// for messages other than WM_COMMAND carry nID 0.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nID; // the command id of a WM_COMMAND entry
    AFX_PMSG pfn;
};

// This holds a function rather than the base's table itself, because each table is a
// function-local static that exists only once its GetThisMessageMap has run.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Root of the chain: classes that handle messages derive from it and add their own tables with the
// macros below.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Virtual, so a lookup through a base pointer starts at the table of the most derived class
    // that uses DECLARE_MESSAGE_MAP; a class without it shares its base's table.
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

    // The entry for `message` (for WM_COMMAND, for command `id`) in this class's map or a
    // base's; null when none handles it.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT id) const;
    // Runs the handler of command `id`; false when none is mapped.
    virtual BOOL OnCmdMsg(UINT id);

protected:
    // Static and not virtual: each derived class hides it with its own, and BEGIN_MESSAGE_MAP
    // reaches the base's version by name to link the chain.
    static const AFX_MSGMAP* GetThisMessageMap();
};

#define afx_msg

// Leaves the class in public access, so members written after it are public unless another access
// label follows.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
                                                                                                             \
public:                                                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens both function definitions and leaves the entries array's initializer open, so entry macros
// (each ending in a comma) and then END_MESSAGE_MAP must follow. ThisClass and TheBaseClass are
// the local names those macros rely on.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                                      \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY entries[] = {

// Adds the closing all-zero entry, builds this class's map once as a function-local static linked
// to the base's GetThisMessageMap, and returns its address.
#define END_MESSAGE_MAP()                                                                                    \
    { 0, 0, nullptr }                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                               \
    return &map;                                                                                             \
    }

// The downcast assumes the target is a ThisClass; that holds when the entry is reached through the
// map chain of a ThisClass object or an object of a class derived from it.
#define AFX_THIS(target) static_cast<ThisClass*>(target)

// WPARAM carries the timer id; LPARAM is not passed on.
#define ON_WM_TIMER()                                                                                        \
    {WM_TIMER, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {                                           \
         AFX_THIS(t)->OnTimer(static_cast<UINT_PTR>(w));                                                     \
         return 0;                                                                                           \
     }},
// Passes the command code from WPARAM and LPARAM unchanged; as with the other entries, the result
// is 0.
#define ON_WM_SYSCOMMAND()                                                                                   \
    {WM_SYSCOMMAND, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {                                    \
         AFX_THIS(t)->OnSysCommand(static_cast<UINT>(w), l);                                                 \
         return 0;                                                                                           \
     }},
#define ON_WM_DESTROY()                                                                                      \
    {WM_DESTROY, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                           \
         AFX_THIS(t)->OnDestroy();                                                                           \
         return 0;                                                                                           \
     }},
#define ON_WM_PAINT()                                                                                        \
    {WM_PAINT, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                             \
         AFX_THIS(t)->OnPaint();                                                                             \
         return 0;                                                                                           \
     }},
// The one entry whose result matters: the icon handle becomes the message's LRESULT.
#define ON_WM_QUERYDRAGICON()                                                                                \
    {WM_QUERYDRAGICON, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                     \
         return reinterpret_cast<LRESULT>(AFX_THIS(t)->OnQueryDragIcon());                                   \
     }},
// member is a pointer to a member function with no arguments. The entry matches WM_COMMAND by id,
// and neither WPARAM nor LPARAM reaches the handler.
#define ON_COMMAND(id, member)                                                                               \
    {WM_COMMAND, (id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                        \
         (AFX_THIS(t)->*(member))();                                                                         \
         return 0;                                                                                           \
     }},
