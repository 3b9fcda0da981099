#pragma once
// Util::Delegate: the client's multicast callback list of (object, member function)
// bindings.
//
// - operator+= binds a pair unless an equal pair (same binding kind, object and
//   member) is already bound; operator-= unbinds the equal pair, if any.
// - operator() calls every binding once, oldest first, and returns the newest
//   binding's result (a zero result when nothing is bound).
// - A binding over a raw pointer does not own its object: unbind before it dies.
//   A binding over a boost::shared_ptr keeps the object alive while bound.
// - A listener may bind, unbind (itself or another) or clear while the delegate
//   fires: an unbound binding is not called again, the others are still called
//   in order, and the storage goes when the outermost firing returns. Bindings
//   added while firing are called from the next firing on.
//
// Threads: PolicySingleThreaded has no lock; the owner confines every use to one
// thread. PolicyMultiThreaded guards the list with a re-entrant lock that is held
// for bind, unbind, clear, copy and the whole of a firing, so listeners run under
// it and a listener on another thread that binds waits until the firing ends.
#include <boost/shared_ptr.hpp>

#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace Util {

struct PolicySingleThreaded {
    void lock() const {}
    void unlock() const {}
};

struct PolicyMultiThreaded {
    PolicyMultiThreaded() = default;
    PolicyMultiThreaded(const PolicyMultiThreaded&) {}
    PolicyMultiThreaded& operator=(const PolicyMultiThreaded&) { return *this; }
    void lock() const { m_lock.lock(); }
    void unlock() const { m_lock.unlock(); }

private:
    mutable std::recursive_mutex m_lock;
};

template <class Signature, class Policy = PolicySingleThreaded>
class Delegate;

template <class R, class... Args, class Policy>
class Delegate<R(Args...), Policy> : private Policy {
    class DelegateImplBase {
    public:
        virtual ~DelegateImplBase() = default;
        virtual DelegateImplBase* Clone() const = 0;
        virtual R Invoke(Args... args) = 0;
        virtual bool Equals(const DelegateImplBase& other) const = 0;

        DelegateImplBase* next = nullptr;  // the next older binding
        bool unbound = false;              // removed while firing; freed afterwards
    };

    template <class Target, class Member>
    class DelegateImpl final : public DelegateImplBase {
    public:
        explicit DelegateImpl(const std::pair<Target, Member>& binding) : m_binding(binding) {}
        DelegateImplBase* Clone() const override { return new (std::nothrow) DelegateImpl(m_binding); }
        R Invoke(Args... args) override {
            return ((*m_binding.first).*(m_binding.second))(std::forward<Args>(args)...);
        }
        bool Equals(const DelegateImplBase& other) const override {
            auto* same = dynamic_cast<const DelegateImpl*>(&other);
            return same && ObjectOf(same->m_binding.first) == ObjectOf(m_binding.first) &&
                   same->m_binding.second == m_binding.second;
        }

    private:
        template <class T>
        static const void* ObjectOf(T* p) { return p; }
        template <class T>
        static const void* ObjectOf(const boost::shared_ptr<T>& p) { return p.get(); }

        std::pair<Target, Member> m_binding;
    };

    struct Guard {
        explicit Guard(const Delegate& d) : d(d) { d.lock(); }
        ~Guard() { d.unlock(); }
        const Delegate& d;
    };

public:
    using result_type = R;

    Delegate() = default;
    Delegate(const Delegate& other) : Policy() {
        Guard g(other);
        m_head = CloneDelegateList(other.m_head);
    }
    Delegate& operator=(const Delegate& other) {
        if (this == &other)
            return *this;
        DelegateImplBase* copy;
        {
            Guard g(other);
            copy = CloneDelegateList(other.m_head);
        }
        Guard g(*this);
        DelegateImplBase* old = m_head;
        m_head = copy;
        Release(old);
        return *this;
    }
    ~Delegate() {
        FreeDelegateList(m_head);
        FreeDelegateList(m_detached);
    }

    void Clear() {
        Guard g(*this);
        DelegateImplBase* old = m_head;
        m_head = nullptr;
        Release(old);
    }
    bool IsEmpty() const {
        Guard g(*this);
        return LiveCount(2) == 0;
    }
    bool operator!() const { return IsEmpty(); }
    explicit operator bool() const { return !IsEmpty(); }
    bool IsMulticast() const {
        Guard g(*this);
        return LiveCount(2) >= 2;
    }

    template <class T, class M>
    Delegate& operator+=(const std::pair<T, M>& binding) {
        using Node = DelegateImpl<T, M>;
        Guard g(*this);
        const Node probe(binding);
        for (DelegateImplBase* n = m_head; n; n = n->next)
            if (!n->unbound && n->Equals(probe))
                return *this;
        if (auto* node = new (std::nothrow) Node(binding)) {
            node->next = m_head;
            m_head = node;
        }
        return *this;
    }

    template <class T, class M>
    Delegate& operator-=(const std::pair<T, M>& binding) {
        using Node = DelegateImpl<T, M>;
        Guard g(*this);
        const Node probe(binding);
        for (DelegateImplBase** link = &m_head; *link; link = &(*link)->next) {
            DelegateImplBase* n = *link;
            if (n->unbound || !n->Equals(probe))
                continue;
            if (m_firing > 0) {
                n->unbound = true;  // a firing may still walk past this node
            } else {
                *link = n->next;
                delete n;
            }
            break;
        }
        return *this;
    }

    R operator()(Args... args) const {
        Guard g(*this);
        ++m_firing;
        struct Exit {
            const Delegate* d;
            ~Exit() {
                if (--d->m_firing == 0)
                    d->Purge();
            }
        } exit{this};
        if constexpr (std::is_void_v<R>) {
            InvokeDelegateList(m_head, args...);
        } else {
            R result{};
            InvokeDelegateList(m_head, result, args...);
            return result;
        }
    }

private:
    // Copies a list in order. A clone that cannot be allocated ends the copy there.
    static DelegateImplBase* CloneDelegateList(const DelegateImplBase* head) {
        DelegateImplBase* first = nullptr;
        DelegateImplBase** tail = &first;
        try {
            for (const DelegateImplBase* n = head; n; n = n->next) {
                if (n->unbound)
                    continue;
                DelegateImplBase* c = n->Clone();
                if (!c)
                    break;
                *tail = c;
                tail = &c->next;
            }
        } catch (...) {
            FreeDelegateList(first);
            throw;
        }
        return first;
    }

    static void FreeDelegateList(DelegateImplBase* head) {
        while (head) {
            DelegateImplBase* next = head->next;
            delete head;
            head = next;
        }
    }

    // Older bindings first, then this one; unbound ones are passed over.
    static void InvokeDelegateList(DelegateImplBase* node, Args&... args) requires std::is_void_v<R> {
        if (!node)
            return;
        InvokeDelegateList(node->next, args...);
        if (!node->unbound)
            node->Invoke(args...);
    }
    template <class Result>
    static void InvokeDelegateList(DelegateImplBase* node, Result& result, Args&... args) {
        if (!node)
            return;
        InvokeDelegateList(node->next, result, args...);
        if (!node->unbound)
            result = node->Invoke(args...);
    }

    // Frees a detached list now, or marks it unbound and keeps it for Purge when a
    // firing is under way (its frames may still point into it).
    void Release(DelegateImplBase* list) {
        if (m_firing == 0) {
            FreeDelegateList(list);
            return;
        }
        for (DelegateImplBase* n = list; n; n = n->next)
            n->unbound = true;
        if (!list)
            return;
        DelegateImplBase* last = list;
        while (last->next)
            last = last->next;
        last->next = m_detached;
        m_detached = list;
    }

    void Purge() const {
        for (DelegateImplBase** link = &m_head; *link;) {
            DelegateImplBase* n = *link;
            if (n->unbound) {
                *link = n->next;
                delete n;
            } else {
                link = &n->next;
            }
        }
        FreeDelegateList(m_detached);
        m_detached = nullptr;
    }

    int LiveCount(int stopAt) const {
        int count = 0;
        for (const DelegateImplBase* n = m_head; n && count < stopAt; n = n->next)
            if (!n->unbound)
                ++count;
        return count;
    }

    // Mutable because firing (a const operation) frees what listeners unbound
    // meanwhile. All three are guarded by the policy's lock.
    mutable DelegateImplBase* m_head = nullptr;      // newest binding first
    mutable DelegateImplBase* m_detached = nullptr;  // lists cleared while firing, freed by Purge
    mutable int m_firing = 0;                        // depth of firings under way
};

// Builds the pair that operator+= and operator-= take.
template <class T, class M>
std::pair<T*, M> MakeDelegate(T* object, M member) {
    return std::pair<T*, M>(object, member);
}
template <class T, class M>
std::pair<boost::shared_ptr<T>, M> MakeDelegate(const boost::shared_ptr<T>& object, M member) {
    return std::pair<boost::shared_ptr<T>, M>(object, member);
}

}  // namespace Util
