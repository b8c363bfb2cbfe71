// A Java HTTP server under load (the JDK's com.sun.net.httpserver on a pool of 8 threads), for
// the real before/after pairs that perfwatch-report's comparison is tried on. The leak keeps each
// request body in a static list; the fix keeps none.
//
// Usage: java Server PORT [keep=N]
//   keep=1  every body is kept: the leak
//   keep=N  every Nth body is kept: a leak slowed down N times
//   keep=0  no body is kept: the fix
// It prints "ready" once it listens on 127.0.0.1:PORT.

import com.sun.net.httpserver.HttpServer;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicLong;

public final class Server {
  static final List<byte[]> KEPT = new ArrayList<>();
  static final AtomicLong SERVED = new AtomicLong();

  public static void main(String[] arguments) throws Exception {
    int port = Integer.parseInt(arguments[0]);
    int keep = 1;
    for (int i = 1; i < arguments.length; ++i) {
      String[] pair = arguments[i].split("=", 2);
      if (pair.length != 2 || !pair[0].equals("keep")) {
        System.err.println("Server: unknown argument " + arguments[i]);
        System.exit(2);
      }
      keep = Integer.parseInt(pair[1]);
    }
    final int every = keep;
    HttpServer server = HttpServer.create(new InetSocketAddress("127.0.0.1", port), 64);
    server.createContext("/", exchange -> {
      byte[] body;
      try (InputStream in = exchange.getRequestBody()) {
        body = in.readAllBytes();
      }
      long id = SERVED.incrementAndGet();
      if (every != 0 && id % every == 0) {
        synchronized (KEPT) {
          KEPT.add(body);
        }
      }
      byte[] answer = "ok".getBytes();
      exchange.sendResponseHeaders(200, answer.length);
      try (OutputStream out = exchange.getResponseBody()) {
        out.write(answer);
      }
    });
    server.setExecutor(Executors.newFixedThreadPool(8));
    server.start();
    System.out.println("ready");
    System.out.flush();
  }
}
