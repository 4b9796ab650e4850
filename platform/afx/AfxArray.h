/*
 * Wraps std::vector in the class library's array interface. Every indexed access goes through
 * Checked, so GetAt, operator[], SetAt and RemoveAt share one bounds rule and throw
 * CInvalidArgException rather than touch memory out of range.
 */
#pragma once
// CArray and CStringArray: ordered growable lists whose element access is bounds-checked.

#include "platform/afx/AfxException.h"
#include "platform/afx/AfxString.h"

#include <vector>

template <typename T> class CArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }

    // Element access; an index outside 0 .. GetSize()-1 raises CInvalidArgException.
    T& GetAt(int index) { return m_items[Checked(index)]; }
    const T& GetAt(int index) const { return m_items[Checked(index)]; }
    T& operator[](int index) { return GetAt(index); }
    const T& operator[](int index) const { return GetAt(index); }
    void SetAt(int index, const T& item) { m_items[Checked(index)] = item; }

    // Returns the new element's index, which is the size before the call.
    int Add(const T& item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    // The first index must exist even when count is 0. With 5 items, RemoveAt(3, 2) removes items
    // 3 and 4, while RemoveAt(3, 3) throws before anything is erased.
    void RemoveAt(int index, int count = 1) {
        std::size_t first = Checked(index);
        if (count < 0 || first + static_cast<std::size_t>(count) > m_items.size())
            throw CInvalidArgException();
        m_items.erase(m_items.begin() + static_cast<long>(first),
                      m_items.begin() + static_cast<long>(first) + count);
    }
    // Empties the list and releases its storage.
    void RemoveAll() { std::vector<T>().swap(m_items); }

private:
    std::size_t Checked(int index) const {
        if (index < 0 || index >= GetSize())
            throw CInvalidArgException();
        return static_cast<std::size_t>(index);
    }

    std::vector<T> m_items;
};

class CStringArray : public CArray<CString> {};
