// A .NET program that uses libquorvan as a desktop client does: the exports
// declared with DllImport, quorvan_run on a thread of its own, the log and
// listen callbacks as delegates kept alive, one HTTP CONNECT exchange through
// the proxy to an echo server of its own behind the direct SOCKS5 server, the
// statistics read while it runs and after the stop.
// usage: mono QuorvanConsumer.exe ZEQ_DIRECT_SOCKS5_PATH
// Exits 0 when every check passed; otherwise prints the first failure.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Net;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

[StructLayout(LayoutKind.Sequential)]
struct QuorvanStats {
  public uint size;
  public uint reserved;
  public ulong bytes_from_clients;
  public ulong bytes_to_clients;
  public ulong open_tcp_tunnels;
  public ulong open_http_connections;
  public ulong open_udp_associations;
  public ulong connections_accepted;
  public ulong upstream_failures;
  public ulong denied_by_rules;
  public ulong failed_local_credentials;
}

static class Quorvan {
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void LogCallback(uint level, IntPtr message, IntPtr context);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void ListenCallback(ushort port, IntPtr context);

  // "quorvan" is found as libquorvan.so on Linux and quorvan.dll on Windows.
  [DllImport("quorvan", CallingConvention = CallingConvention.Cdecl)]
  public static extern int quorvan_run(uint source_type, [MarshalAs(UnmanagedType.LPUTF8Str)] string listen_addr,
                                       [MarshalAs(UnmanagedType.LPUTF8Str)] string server_addr, uint verbosity,
                                       ListenCallback on_listen, IntPtr context);
  [DllImport("quorvan", CallingConvention = CallingConvention.Cdecl)]
  public static extern int quorvan_stop();
  [DllImport("quorvan", CallingConvention = CallingConvention.Cdecl)]
  public static extern void quorvan_set_log_callback(LogCallback callback, IntPtr context);
  [DllImport("quorvan", CallingConvention = CallingConvention.Cdecl)]
  public static extern int quorvan_get_stats(ref QuorvanStats stats);
  [DllImport("quorvan", CallingConvention = CallingConvention.Cdecl)]
  public static extern IntPtr quorvan_version();

  // The library's texts are UTF-8 and valid only during the call.
  public static string Utf8Text(IntPtr text) {
    int length = 0;
    while (Marshal.ReadByte(text, length) != 0) ++length;
    byte[] bytes = new byte[length];
    Marshal.Copy(text, bytes, 0, length);
    return Encoding.UTF8.GetString(bytes);
  }

  public static QuorvanStats Stats() {
    var stats = new QuorvanStats { size = (uint)Marshal.SizeOf(typeof(QuorvanStats)) };
    int result = quorvan_get_stats(ref stats);
    if (result != 0) throw new Exception("quorvan_get_stats returned " + result);
    return stats;
  }
}

static class Program {
  // Held in fields for as long as the library may call them: a delegate that
  // the collector took would leave the library calling freed code.
  static readonly Quorvan.LogCallback onLog = OnLog;
  static readonly Quorvan.ListenCallback onListen = OnListen;
  static readonly List<string> logLines = new List<string>();
  static readonly ManualResetEvent listening = new ManualResetEvent(false);
  static int listenPort;

  static void OnLog(uint level, IntPtr message, IntPtr context) {
    lock (logLines) logLines.Add(Quorvan.Utf8Text(message));
  }

  static void OnListen(ushort port, IntPtr context) {
    listenPort = port;
    listening.Set();
  }

  static void Check(bool holds, string what) {
    if (!holds) throw new Exception(what);
  }

  // The direct SOCKS5 server on a port of its choice, read from its first line.
  static Process StartUpstream(string path, out string address) {
    var info = new ProcessStartInfo(path, "--listen 127.0.0.1:0") { UseShellExecute = false, RedirectStandardOutput = true };
    Process upstream = Process.Start(info);
    string line = upstream.StandardOutput.ReadLine() ?? "";
    const string prefix = "zeq-direct-socks5 listening on ";
    Check(line.StartsWith(prefix), "the direct SOCKS5 server said: " + line);
    address = line.Substring(prefix.Length);
    return upstream;
  }

  // Echoes what one connection sends until it closes.
  static TcpListener StartEcho() {
    var echo = new TcpListener(IPAddress.Loopback, 0);
    echo.Start();
    new Thread(() => {
      using (TcpClient client = echo.AcceptTcpClient()) {
        NetworkStream stream = client.GetStream();
        byte[] buffer = new byte[8192];
        int read;
        while ((read = stream.Read(buffer, 0, buffer.Length)) > 0) stream.Write(buffer, 0, read);
      }
    }) { IsBackground = true }.Start();
    return echo;
  }

  static string ReadHead(NetworkStream stream) {
    var head = new StringBuilder();
    while (!head.ToString().EndsWith("\r\n\r\n")) {
      int b = stream.ReadByte();
      Check(b >= 0, "the proxy closed before the end of its answer: " + head);
      head.Append((char)b);
    }
    return head.ToString();
  }

  // One CONNECT tunnel to `echo`; returns how many bytes went each way.
  static int Exchange(int proxyPort, int echoPort) {
    byte[] payload = Encoding.ASCII.GetBytes(new string('q', 10000));
    using (var client = new TcpClient()) {
      client.ReceiveTimeout = client.SendTimeout = 5000;
      client.Connect(IPAddress.Loopback, proxyPort);
      NetworkStream stream = client.GetStream();
      string connect = "CONNECT 127.0.0.1:" + echoPort + " HTTP/1.1\r\nHost: 127.0.0.1:" + echoPort + "\r\n\r\n";
      byte[] request = Encoding.ASCII.GetBytes(connect);
      stream.Write(request, 0, request.Length);
      string head = ReadHead(stream);
      Check(head.StartsWith("HTTP/1.1 200 "), "CONNECT answered with: " + head);
      stream.Write(payload, 0, payload.Length);
      byte[] echoed = new byte[payload.Length];
      for (int have = 0; have < echoed.Length;) {
        int read = stream.Read(echoed, have, echoed.Length - have);
        Check(read > 0, "the tunnel closed after " + have + " bytes");
        have += read;
      }
      Check(Encoding.ASCII.GetString(echoed) == Encoding.ASCII.GetString(payload), "the echo differs");
      Check(Quorvan.Stats().open_tcp_tunnels == 1, "no open tunnel counted while it is open");
    }
    return payload.Length;
  }

  static int Main(string[] args) {
    Process upstream = null;
    try {
      Check(args.Length == 1, "usage: QuorvanConsumer.exe ZEQ_DIRECT_SOCKS5_PATH");
      Console.WriteLine("quorvan " + Quorvan.Utf8Text(Quorvan.quorvan_version()));
      string upstreamAddress;
      upstream = StartUpstream(args[0], out upstreamAddress);
      TcpListener echo = StartEcho();
      Quorvan.quorvan_set_log_callback(onLog, IntPtr.Zero);

      int runResult = int.MinValue;
      var run = new Thread(() => runResult = Quorvan.quorvan_run(0, "127.0.0.1:0", upstreamAddress, 3, onListen, IntPtr.Zero));
      run.Start();
      Check(listening.WaitOne(5000), "no ListenCallback within 5 seconds");

      int relayed = Exchange(listenPort, ((IPEndPoint)echo.LocalEndpoint).Port);
      Check(Quorvan.quorvan_stop() == 0, "quorvan_stop did not hand the stop over");
      Check(run.Join(5000), "quorvan_run did not return within 5 seconds of the stop");
      Check(runResult == 0, "quorvan_run returned " + runResult);

      QuorvanStats totals = Quorvan.Stats();
      Check(totals.size == Marshal.SizeOf(typeof(QuorvanStats)), "quorvan_get_stats filled " + totals.size + " bytes");
      Check(totals.bytes_from_clients == (ulong)relayed && totals.bytes_to_clients == (ulong)relayed,
            "bytes counted " + totals.bytes_from_clients + " from and " + totals.bytes_to_clients + " to the client, " +
            "not " + relayed);
      Check(totals.connections_accepted == 1 && totals.open_tcp_tunnels == 0, "the connection counts are wrong");
      lock (logLines) {
        Check(logLines.Exists(line => line.Contains("Listening on 127.0.0.1:" + listenPort)),
              "no \"Listening on\" record reached the log callback");
      }
      Quorvan.quorvan_set_log_callback(null, IntPtr.Zero);
      Console.WriteLine("relayed " + relayed + " bytes each way and read them in the statistics");
      return 0;
    } catch (Exception error) {
      Console.Error.WriteLine("csharp consumer: " + error.Message);
      return 1;
    } finally {
      if (upstream != null && !upstream.HasExited) upstream.Kill();
    }
  }
}
