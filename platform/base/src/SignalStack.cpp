#include "util/SignalStack.h"

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace Util {

SignalStack::SignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
        m_active = true;
        return;
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t size = kSize + page;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    // The lowest page is the guard: a handler that runs past its stack faults
    // instead of writing over other memory.
    ::mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = kSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size);
        return;
    }
    m_mapping = mapping;
    m_mappingSize = size;
    m_active = true;
}

SignalStack::~SignalStack() {
    if (!m_mapping)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(m_mapping, m_mappingSize);
}

}  // namespace Util
