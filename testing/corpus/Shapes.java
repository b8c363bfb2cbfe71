// A Java program whose memory and threads take the shape that its arguments name, for the corpus
// of real programs that perfwatch-report's verdict is tried on. What it keeps are ordinary
// objects on the Java heap: records of a few fields and a byte array of 1 KiB. It is meant to
// run on the JVM as it comes, whose heap is committed up front and grows by its own rules.
//
// Usage: java Shapes SHAPE [KEY=VALUE...]
//   leak        keeps rate KiB/s of records from start s on
//   staircase   keeps step MiB of records at once every period s, level in between
//   garbage     makes rate KiB/s of records that are dropped at once
//   ceiling     fills a cache of peak MiB in fill s, then makes rate KiB/s of garbage
//   cache       fills a map at rate KiB/s up to peak MiB, and clears it every period s
//   pool        a fixed pool of threads threads that work on a stream of small tasks
//   threadleak  starts a thread every every s that never ends
// Every shape also holds base MiB from the start. Times count from the "ready" line on standard
// output; the program ends after stop s (default 600).

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

public final class Shapes {
  // Bytes that a record holds on the heap: its object, its name and a 1 KiB array.
  static final int RECORD = 1024 + 120;
  static final double MIB = 1 << 20;

  static final class Record {
    final long id;
    final String name;
    final byte[] payload = new byte[1024];

    Record(long id) {
      this.id = id;
      this.name = "record-" + id;
      payload[(int) (id & 1023)] = (byte) id;
    }
  }

  static volatile long sink;
  static Object alive; // what the program holds for its whole life

  static List<Record> records(double bytes, long first) {
    List<Record> made = new ArrayList<>();
    for (long i = 0; i < (long) (bytes / RECORD); ++i) {
      made.add(new Record(first + i));
    }
    return made;
  }

  public static void main(String[] args) throws Exception {
    if (args.length < 1) {
      System.err.println("usage: java Shapes SHAPE [KEY=VALUE...]");
      System.exit(2);
    }
    String shape = args[0];
    Map<String, Double> o = new HashMap<>();
    String[] defaults = {"rate=64", "start=0", "base=0", "peak=32", "period=20", "step=8",
        "fill=30", "threads=8", "every=4", "stop=600"};
    for (String pair : defaults) {
      o.put(pair.split("=")[0], Double.parseDouble(pair.split("=")[1]));
    }
    for (int i = 1; i < args.length; ++i) {
      String[] pair = args[i].split("=", 2);
      if (pair.length != 2 || !o.containsKey(pair[0])) {
        System.err.println("Shapes: unknown argument " + args[i]);
        System.exit(2);
      }
      o.put(pair[0], Double.parseDouble(pair[1]));
    }
    final double rate = o.get("rate") * 1024;
    final double start = o.get("start");
    final double peak = o.get("peak") * MIB;
    final double period = o.get("period");
    final double every = o.get("every");
    final double stop = o.get("stop");

    alive = records(o.get("base") * MIB, 0);
    List<Record> kept = new ArrayList<>();
    Map<String, Record> cache = new HashMap<>();
    ExecutorService pool = null;
    if (shape.equals("pool")) {
      pool = Executors.newFixedThreadPool(o.get("threads").intValue());
    }
    Object forever = new Object();
    double nextThread = every, nextEviction = period, cycleStart = 0;
    int steps = 0;

    System.out.println("ready");
    System.out.flush();
    final long zero = System.nanoTime();
    // Garbage comes in ticks of 10 ms, so that even 300 MiB/s is a steady stream.
    final double tickS = shape.equals("garbage") || shape.equals("ceiling") ? 0.01 : 0.1;
    for (double tick = tickS;; tick += tickS) {
      long wait = zero + (long) (tick * 1e9) - System.nanoTime();
      if (wait > 0) {
        Thread.sleep(wait / 1000000, (int) (wait % 1000000));
      }
      double t = (System.nanoTime() - zero) / 1e9;
      if (t >= stop) {
        System.exit(0);
      }
      switch (shape) {
        case "leak": {
          long want = (long) (rate * Math.max(0, t - start) / RECORD);
          while (kept.size() < want) {
            kept.add(new Record(kept.size()));
          }
          break;
        }
        case "staircase":
          for (; steps < (int) (t / period); ++steps) {
            kept.addAll(records(o.get("step") * MIB, kept.size()));
          }
          break;
        case "garbage":
          for (long i = (long) (rate * tickS / RECORD); i > 0; --i) {
            sink += new Record(i).name.length();
          }
          break;
        case "ceiling": {
          long want = (long) (Math.min(t / o.get("fill"), 1) * peak / RECORD);
          while (kept.size() < want) {
            kept.add(new Record(kept.size()));
          }
          for (long i = (long) (rate * tickS / RECORD); i > 0; --i) {
            sink += new Record(i).name.length();
          }
          break;
        }
        case "cache": {
          if (t >= nextEviction) {
            cache = new HashMap<>();
            cycleStart = t;
            nextEviction += period;
          }
          long want = (long) (Math.min(rate * (t - cycleStart), peak) / RECORD);
          while (cache.size() < want) {
            cache.put("entry-" + cache.size(), new Record(cache.size()));
          }
          break;
        }
        case "pool":
          for (int i = 0; i < o.get("threads") * 4; ++i) {
            final long n = (long) t + i;
            pool.submit(() -> { sink += records(50 * RECORD, n).size(); });
          }
          break;
        case "threadleak":
          for (; t >= nextThread; nextThread += every) {
            Thread thread = new Thread(() -> {
              synchronized (forever) {
                try {
                  forever.wait();
          }
          catch (InterruptedException e) {
            Thread.currentThread().interrupt();
          }
      }
    });
    thread.setDaemon(true);
    thread.start();
  }
  break;
  default:
    System.err.println("Shapes: unknown shape " + shape);
    System.exit(2);
}
}
}
}
