// Annotations for Clang's thread-safety analysis (-Wthread-safety): which
// lock guards a member, which lock a function needs, and in which order
// locks nest. The compiler then checks the lock rules that would otherwise
// live only in comments. Other compilers see nothing.

#ifndef VELMORA_BASE_THREAD_ANNOTATIONS_H_
#define VELMORA_BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define VELMORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELMORA_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(name) VELMORA_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY VELMORA_THREAD_ANNOTATION(scoped_lockable)

// Data read or written only with the lock held.
#define GUARDED_BY(lock) VELMORA_THREAD_ANNOTATION(guarded_by(lock))
// Data reached through the pointer only with the lock held.
#define PT_GUARDED_BY(lock) VELMORA_THREAD_ANNOTATION(pt_guarded_by(lock))

// Lock order: this lock is taken after (or before) the named ones.
#define ACQUIRED_AFTER(...) \
  VELMORA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) \
  VELMORA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))

// The caller must hold (or must not hold) the locks.
#define REQUIRES(...) \
  VELMORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELMORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes (or releases) the locks and returns with them held
// (or free).
#define ACQUIRE(...) VELMORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELMORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) \
  VELMORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// Tells the analysis that the lock is held here (checked at run time, if
// at all, by the lock itself).
#define ASSERT_CAPABILITY(x) VELMORA_THREAD_ANNOTATION(assert_capability(x))

// The function returns a reference to the lock.
#define RETURN_CAPABILITY(x) VELMORA_THREAD_ANNOTATION(lock_returned(x))

// Leaves the function out of the analysis; say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS \
  VELMORA_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // VELMORA_BASE_THREAD_ANNOTATIONS_H_
