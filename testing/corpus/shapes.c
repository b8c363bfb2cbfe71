// A C program whose memory and threads take the shape that its arguments name, for the corpus of
// real programs that perfwatch-report's verdict is tried on. It allocates through glibc's malloc
// as a C program does, and writes into what it keeps, so that the working set follows.
//
// Usage: shapes SHAPE [KEY=VALUE...]
//   leak        keeps rate KiB/s from start s on
//   staircase   keeps step MiB at once every period s, level in between
//   noisy       leak, under a buffer of 0 to noise MiB that comes and goes every second
//   churn       holds base MiB in blocks of 16 B to 64 KiB, and replaces rate KiB/s of them
//   sawtooth    grows by rate KiB/s to peak MiB, gives it all back, and again
//   cache       fills a cache at rate KiB/s up to peak MiB, and empties it every period s
//   warmup      grows by rate KiB/s up to peak MiB, then holds it
//   ceiling     a memo of 4 KiB entries, peak MiB when full, looked up at random keys at rate
//               KiB/s: it fills towards peak MiB ever more slowly, as ever more keys are found
//   step        keeps step MiB once, at at s
//   pool        threads threads that allocate and free small blocks for ever
//   threadleak  starts a thread every every s that never ends
// Every shape also holds base MiB from the start (churn holds it in its blocks). Times count
// from the "ready" line on standard output; the program ends after stop s (default 600).

#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { kChunk = 64 << 10 };  // under glibc's mmap threshold, so kept chunks come from the heap

static double rate = 64, start = 0, base = 0, peak = 32, period = 20, step = 8, at = 60;
static double noise = 64, threads = 8, every = 4, stop = 600, seed = 1;
static const char* shape = "";

static uint64_t randomState = 1;

// xorshift64*: the same numbers for the same seed, on every machine.
static uint64_t Random(void) {
  randomState ^= randomState >> 12;
  randomState ^= randomState << 25;
  randomState ^= randomState >> 27;
  return randomState * 2685821657736338717ull;
}

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Pause(double seconds) {
  struct timespec pause = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  nanosleep(&pause, NULL);
}

// A growable list of blocks that the program keeps; exits when memory runs out, since a shape
// that cannot be kept is no shape at all.
typedef struct {
  char** blocks;
  size_t count, capacity;
  double bytes;
} Kept;

static void Die(const char* what) {
  fprintf(stderr, "shapes: %s\n", what);
  exit(1);
}

static void Keep(Kept* kept, size_t size) {
  if (kept->count == kept->capacity) {
    kept->capacity = kept->capacity ? kept->capacity * 2 : 1024;
    kept->blocks = realloc(kept->blocks, kept->capacity * sizeof *kept->blocks);
    if (kept->blocks == NULL) {
      Die("out of memory");
    }
  }
  char* block = malloc(size);
  if (block == NULL) {
    Die("out of memory");
  }
  memset(block, 0x5a, size);
  kept->blocks[kept->count++] = block;
  kept->bytes += (double)size;
}

// Keeps whole chunks until bytes are held.
static void KeepUpTo(Kept* kept, double bytes) {
  while (kept->bytes + kChunk <= bytes) {
    Keep(kept, kChunk);
  }
}

static void Release(Kept* kept) {
  for (size_t i = 0; i < kept->count; ++i) {
    free(kept->blocks[i]);
  }
  kept->count = 0;
  kept->bytes = 0;
}

static double Mib(double mebibytes) { return mebibytes * 1048576; }

// 16 B to 64 KiB, evenly on a log scale: most blocks small, most bytes in the big ones.
static size_t ChurnSize(void) {
  const double exponent = 4 + (double)(Random() % 1000) / 1000 * 12;
  size_t size = 1;
  for (int i = 0; i < (int)exponent; ++i) {
    size *= 2;
  }
  return size + Random() % size;
}

static void* PoolWorker(void* unused) {
  (void)unused;
  char* held[64] = {0};
  for (uint64_t i = 0;; ++i) {
    const size_t slot = i % 64;
    free(held[slot]);
    const size_t size = 16 + (i * 2654435761u) % 8192;
    held[slot] = malloc(size);
    if (held[slot] != NULL) {
      memset(held[slot], 1, size);
    }
    if (slot == 0) {
      Pause(0.01);
    }
  }
  return NULL;
}

static void* Forever(void* unused) {
  (void)unused;
  for (;;) {
    pause();
  }
  return NULL;
}

static void StartThread(void* (*body)(void*)) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, body, NULL) != 0) {
    Die("cannot start a thread");
  }
  pthread_detach(thread);
}

static void ParseArguments(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s SHAPE [KEY=VALUE...]\n", argv[0]);
    exit(2);
  }
  shape = argv[1];
  struct {
    const char* key;
    double* value;
  } keys[] = {{"rate", &rate},       {"start", &start}, {"base", &base}, {"peak", &peak},
              {"period", &period},   {"step", &step},   {"at", &at},     {"noise", &noise},
              {"threads", &threads}, {"every", &every}, {"stop", &stop}, {"seed", &seed}};
  for (int i = 2; i < argc; ++i) {
    const char* equals = strchr(argv[i], '=');
    size_t k = 0;
    for (; equals != NULL && k < sizeof keys / sizeof *keys; ++k) {
      if (strlen(keys[k].key) == (size_t)(equals - argv[i]) &&
          strncmp(argv[i], keys[k].key, (size_t)(equals - argv[i])) == 0) {
        *keys[k].value = atof(equals + 1);
        break;
      }
    }
    if (equals == NULL || k == sizeof keys / sizeof *keys) {
      fprintf(stderr, "shapes: unknown argument %s\n", argv[i]);
      exit(2);
    }
  }
  randomState = 0x9e3779b97f4a7c15ull * (uint64_t)(seed + 1);
}

int main(int argc, char** argv) {
  ParseArguments(argc, argv);
  Kept held = {0}, kept = {0}, churn = {0};
  if (strcmp(shape, "churn") == 0) {
    while (churn.bytes < Mib(base)) {
      Keep(&churn, ChurnSize());
    }
  } else {
    KeepUpTo(&held, Mib(base));
  }
  Kept memo = {0};
  if (strcmp(shape, "ceiling") == 0) {
    memo.count = (size_t)(Mib(peak) / 4096) + 1;
    memo.blocks = calloc(memo.count, sizeof *memo.blocks);
    if (memo.blocks == NULL) {
      Die("out of memory");
    }
  }
  if (strcmp(shape, "pool") == 0) {
    for (int i = 0; i < (int)threads; ++i) {
      StartThread(PoolWorker);
    }
    // Ready once the threads have their arenas and blocks, as the pool of a server would be.
    Pause(1);
  }
  char* buffer = NULL;
  size_t bufferSize = 0;
  double nextSecond = 1, nextThread = every, nextEviction = period, sawStart = 0;
  double churned = 0, lookups = 0;
  int steps = 0;

  printf("ready\n");
  fflush(stdout);
  const double zero = Now();
  for (double tick = 0.1;; tick += 0.1) {
    Pause(zero + tick - Now() > 0 ? zero + tick - Now() : 0);
    const double t = Now() - zero;
    if (t >= stop) {
      return 0;
    }
    if (strcmp(shape, "leak") == 0 || strcmp(shape, "noisy") == 0) {
      if (t > start) {
        KeepUpTo(&kept, rate * 1024 * (t - start));
      }
    } else if (strcmp(shape, "staircase") == 0) {
      for (; steps < (int)(t / period); ++steps) {
        KeepUpTo(&kept, Mib(step) * (steps + 1));
      }
    } else if (strcmp(shape, "churn") == 0) {
      // Replace blocks at random until rate KiB/s have gone, keeping the total where it was.
      for (churned += rate * 1024 * 0.1; churned > 0;) {
        const size_t victim = (size_t)(Random() % churn.count);
        const size_t size = ChurnSize();
        free(churn.blocks[victim]);
        churn.blocks[victim] = malloc(size);
        if (churn.blocks[victim] == NULL) {
          Die("out of memory");
        }
        memset(churn.blocks[victim], 0x3c, size);
        churned -= (double)size;
      }
    } else if (strcmp(shape, "sawtooth") == 0) {
      if (kept.bytes + kChunk > Mib(peak)) {
        Release(&kept);
        sawStart = t;
      }
      KeepUpTo(&kept, rate * 1024 * (t - sawStart));
    } else if (strcmp(shape, "cache") == 0) {
      if (t >= nextEviction) {
        Release(&kept);
        sawStart = t;
        nextEviction += period;
      }
      const double want = rate * 1024 * (t - sawStart);
      KeepUpTo(&kept, want < Mib(peak) ? want : Mib(peak));
    } else if (strcmp(shape, "warmup") == 0) {
      const double want = rate * 1024 * t;
      KeepUpTo(&kept, want < Mib(peak) ? want : Mib(peak));
    } else if (strcmp(shape, "ceiling") == 0) {
      for (lookups += rate / 4 * 0.1; lookups >= 1; lookups -= 1) {
        const size_t key = (size_t)(Random() % memo.count);
        if (memo.blocks[key] == NULL) {
          memo.blocks[key] = malloc(4096);
          if (memo.blocks[key] == NULL) {
            Die("out of memory");
          }
          memset(memo.blocks[key], 0x2d, 4096);
        }
      }
    } else if (strcmp(shape, "step") == 0) {
      if (t >= at) {
        KeepUpTo(&kept, Mib(step));
      }
    } else if (strcmp(shape, "threadleak") == 0) {
      for (; t >= nextThread; nextThread += every) {
        StartThread(Forever);
      }
    } else if (strcmp(shape, "pool") != 0) {
      Die("unknown shape");
    }
    // The buffer lives in its own mapping, so that it goes back to the system when it goes, and
    // glibc's moving mmap threshold does not fold it into the heap.
    if (strcmp(shape, "noisy") == 0 && t >= nextSecond) {
      nextSecond += 1;
      if (buffer != NULL) {
        munmap(buffer, bufferSize);
        buffer = NULL;
      }
      if (Random() % 2 == 0) {
        bufferSize = (size_t)((double)(Random() % 1000) / 1000 * Mib(noise)) + 4096;
        buffer = mmap(NULL, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (buffer == MAP_FAILED) {
          Die("out of memory");
        }
        memset(buffer, 0x77, bufferSize);
      }
    }
  }
}
