/*
 * Worker threads built on pthreads. AfxBeginThread allocates the thread object, records whether it
 * starts suspended and creates a pthread that runs Run on it. Run waits under the object's lock
 * until ResumeThread clears the suspended flag, then calls the routine. Because m_bAutoDelete is
 * read in Run before the routine starts, a caller can only change it reliably on a thread created
 * with CREATE_SUSPENDED, before resuming it.
 */
#include "platform/afx/AfxThread.h"

#include <new>

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int /*priority*/, UINT stackSize,
                           DWORD createFlags, void* /*security*/) {
    auto* thread = new (std::nothrow) CWinThread(proc, param);
    if (thread == nullptr)
        return nullptr;
    // Set before pthread_create so that Run sees the flag at its very first check.
    thread->m_suspended = (createFlags & CREATE_SUSPENDED) != 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, stackSize);
    int failed = pthread_create(&thread->m_thread, &attr, &CWinThread::Run, thread);
    pthread_attr_destroy(&attr);
    if (failed != 0) {
        // The thread never started, so deleting the object here leaves no pthread behind.
        delete thread;
        return nullptr;
    }
    return thread;
}

void* CWinThread::Run(void* self) {
    auto* thread = static_cast<CWinThread*>(self);
    pthread_mutex_lock(&thread->m_lock);
    while (thread->m_suspended)
        pthread_cond_wait(&thread->m_resumed, &thread->m_lock);
    bool autoDelete = thread->m_bAutoDelete;
    pthread_mutex_unlock(&thread->m_lock);

    thread->m_proc(thread->m_param);

    // A self-deleting thread has nobody to join it: it lets go of its own resources.
    if (autoDelete) {
        pthread_detach(pthread_self());
        delete thread;
    }
    return nullptr;
}

DWORD CWinThread::ResumeThread() {
    pthread_mutex_lock(&m_lock);
    DWORD previous = m_suspended ? 1 : 0;
    m_suspended = false;
    pthread_cond_signal(&m_resumed);
    pthread_mutex_unlock(&m_lock);
    return previous;
}

void CWinThread::Wait() {
    // A pthread may be joined only once, so the flag makes later calls return at once.
    if (!m_joined) {
        pthread_join(m_thread, nullptr);
        m_joined = true;
    }
}
