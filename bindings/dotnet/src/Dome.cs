using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Net;
using System.Net.Sockets;
using System.Threading;

namespace CxPlugin
{
    /// <summary>The caller's angle unit for every command and query (<see cref="Dome.Angles"/>).</summary>
    public enum AngleUnit
    {
        /// <summary>Degrees, the library's default.</summary>
        Degrees,

        /// <summary>Radians.</summary>
        Radians,
    }

    /// <summary>The caller's handedness of Cartesian coordinates (<see cref="Dome.Handedness"/>).</summary>
    public enum Handedness
    {
        /// <summary>Right-handed, the library's default: y and z are exchanged on the way to the
        /// server.</summary>
        Right,

        /// <summary>Left-handed, the server's own.</summary>
        Left,
    }

    /// <summary>After a drop, connect again: first after <see cref="InitialDelay"/>, then with the delay doubled
    /// up to <see cref="MaxDelay"/>, at most <see cref="Attempts"/> times (null: without end).</summary>
    public sealed class Reconnect
    {
        /// <summary>A policy; each value left out takes its default (200 ms, 5 s, without end).</summary>
        /// <param name="initialDelay">The wait before the first attempt.</param>
        /// <param name="maxDelay">The longest wait between attempts.</param>
        /// <param name="attempts">How many attempts after one drop; null: until one succeeds.</param>
        public Reconnect(TimeSpan? initialDelay = null, TimeSpan? maxDelay = null, int? attempts = null)
        {
            InitialDelay = initialDelay ?? TimeSpan.FromMilliseconds(200);
            MaxDelay = maxDelay ?? TimeSpan.FromSeconds(5);
            Attempts = attempts;
        }

        /// <summary>The wait before the first attempt (200 ms by default).</summary>
        public TimeSpan InitialDelay { get; }

        /// <summary>The longest wait between attempts (5 s by default).</summary>
        public TimeSpan MaxDelay { get; }

        /// <summary>How many attempts after one drop; null (the default): until one succeeds.</summary>
        public int? Attempts { get; }
    }

    /// <summary>The connection to the show-control server. The library holds one connection per process, so
    /// one Dome is open at a time: <see cref="Connect"/> disposes an open one first. Families of commands and
    /// queries are its properties (<see cref="Scene"/>, <see cref="Sky"/>, <see cref="Observer"/>...) and
    /// <c>Object(number)</c> gives an object's handle. A failing call throws <see cref="CxException"/>.
    /// </summary>
    /// <remarks>Event handlers run on the library's receive thread (<see cref="ErrorReported"/> on the thread
    /// whose call failed, <see cref="Reconnected"/> and <see cref="ReconnectFailed"/> on the reconnect thread);
    /// a query made from the receive thread fails with <see cref="ResultCode.CannotProcess"/>. An exception a
    /// handler throws goes to <see cref="HandlerFailed"/> and the thread goes on.</remarks>
    public sealed class Dome : IDisposable
    {
        private const int ProbeMilliseconds = 2000; // how long the look into a failed connect waits

        private static readonly object CurrentLock = new object();
        private static Dome current;

        // The library calls these static methods through delegates kept for the
        // life of the process; each passes the call to the open Dome.
        private static readonly NativeMethods.CxEventCallback MessageThunk = OnMessage;
        private static readonly NativeMethods.CxEventCallback CommandThunk = OnCommand;
        private static readonly NativeMethods.CxEventCallback DisconnectThunk = OnDisconnect;
        private static readonly NativeMethods.CxCodeCallback ProcessThunk = OnProcess;
        private static readonly NativeMethods.CxCodeCallback ErrorThunk = OnError;

        private readonly Reconnect policy;
        // Held while connecting and closing, so a reconnect never outlives Dispose.
        private readonly object connection = new object();
        // Guards the handlers and their registrations, and the connected state.
        private readonly object gate = new object();
        private readonly ManualResetEvent closing = new ManualResetEvent(false);
        private readonly ManualResetEvent dropped = new ManualResetEvent(false);
        private Thread reconnector;
        private bool closed;
        private bool connected;
        private int processValue = 1;

        private Action<string> message;
        private Action<string> command;
        private Action<int> process;
        private Action<ResultCode> error;
        private Action disconnected;
        private Action reconnected;
        private Action<int, ResultCode> reconnectFailed;
        private Action<Exception> handlerFailed;

        static Dome()
        {
            // The receive thread must not call into a runtime or a domain that is going away
            // (Unity's editor unloads the scripts' domain on every reload).
            AppDomain.CurrentDomain.ProcessExit += (sender, arguments) => CloseCurrent();
            AppDomain.CurrentDomain.DomainUnload += (sender, arguments) => CloseCurrent();
        }

        private Dome(string host, int port, string name, Reconnect policy)
        {
            Host = host;
            Port = port;
            Name = name;
            this.policy = policy;
        }

        /// <summary>Connects to the server at <paramref name="host"/>:<paramref name="port"/> as
        /// <paramref name="name"/> and returns the Dome; an open Dome is disposed first.</summary>
        /// <param name="host">Host name or dotted IPv4 address.</param>
        /// <param name="port">TCP port.</param>
        /// <param name="name">The name the server knows this client by, up to 51 characters.</param>
        /// <param name="reconnect">A reconnect policy; null connects only once.</param>
        /// <returns>The open Dome.</returns>
        /// <exception cref="ConnectException">Raised with 34 (<see cref="ResultCode.CannotConnect"/>) when the
        /// host cannot be resolved or refuses, 35 (<see cref="ResultCode.PluginNotFound"/>) when the server has
        /// no plug-in number left, 28 when the name is too long or no answer came; with the host, the port and
        /// what the system tells of the cause.</exception>
        public static Dome Connect(string host = "127.0.0.1", int port = 6005, string name = "dotnet",
                                   Reconnect reconnect = null)
        {
            CloseCurrent();
            var dome = new Dome(host, port, name, reconnect);
            lock (CurrentLock)
                current = dome;
            try
            {
                dome.Open();
            }
            catch
            {
                lock (CurrentLock)
                    if (current == dome)
                        current = null;
                throw;
            }
            return dome;
        }

        /// <summary>The host connected to.</summary>
        public string Host { get; }

        /// <summary>The port connected to.</summary>
        public int Port { get; }

        /// <summary>The client name given to the server.</summary>
        public string Name { get; }

        /// <summary>True from a successful connect until the connection ends; false from a drop until a
        /// reconnect succeeds.</summary>
        public bool Connected
        {
            get
            {
                lock (gate)
                    return connected;
            }
        }

        /// <summary>Object look-up by name and the by-name kinds.</summary>
        public DomeObjects Objects { get; } = new DomeObjects();

        /// <summary>The scene as a whole, its bodies, media players and font.</summary>
        public DomeScene Scene { get; } = new DomeScene();

        /// <summary>The sky date.</summary>
        public DomeSky Sky { get; } = new DomeSky();

        /// <summary>The observer's eye.</summary>
        public DomeObserver Observer { get; } = new DomeObserver();

        /// <summary>Shows, scripts and the show clock.</summary>
        public DomeShow Show { get; } = new DomeShow();

        /// <summary>The audience seats.</summary>
        public DomeSeats Seats { get; } = new DomeSeats();

        /// <summary>The server system.</summary>
        public DomeSystem System { get; } = new DomeSystem();

        /// <summary>Plug-ins and projectors.</summary>
        public DomePlugins Plugins { get; } = new DomePlugins();

        /// <summary>The caller's angle unit for every later command and query of the process (the setting is
        /// the library's, process-wide).</summary>
        public AngleUnit Angles
        {
            get => NativeMethods.CxAreAnglesDegrees() != 0 ? AngleUnit.Degrees : AngleUnit.Radians;
            set
            {
                if (value == AngleUnit.Degrees)
                    NativeMethods.CxSetAnglesDegrees();
                else
                    NativeMethods.CxSetAnglesRadians();
            }
        }

        /// <summary>The caller's handedness for every later command and query of the process (the setting is
        /// the library's, process-wide).</summary>
        public Handedness Handedness
        {
            get => NativeMethods.CxAreCoordinatesRightHanded() != 0 ? Handedness.Right : Handedness.Left;
            set
            {
                if (value == Handedness.Right)
                    NativeMethods.CxSetCoordinatesRightHanded();
                else
                    NativeMethods.CxSetCoordinatesLeftHanded();
            }
        }

        /// <summary>The handle of an object by number.</summary>
        /// <param name="number">The object's number, 1..4999 (some commands also take 0).</param>
        /// <returns>The handle.</returns>
        public DomeObject Object(int number) => new DomeObject(number);

        /// <summary>The handle of the object the server knows by <paramref name="name"/> (<see
        /// cref="NativeMethods.CxObjectGetNumber"/>).</summary>
        /// <param name="name">The object's name, up to 51 characters.</param>
        /// <returns>The handle.</returns>
        /// <exception cref="CxException">Raised when the look-up fails.</exception>
        public DomeObject Object(string name) => new DomeObject(Objects.GetNumber(name));

        /// <summary>Sends a free-text command for the server to interpret (<see
        /// cref="NativeMethods.CxSendCommand"/>).</summary>
        /// <param name="text">The command, up to 256 characters.</param>
        /// <exception cref="CxException">Raised with <see cref="ResultCode.CannotProcess"/> (28) when the text is
        /// too long or could not be sent.</exception>
        public void Send(string text) => Check(NativeMethods.CxSendCommand(text));

        /// <summary>Takes the queued server messages, oldest first, until none is left. With a
        /// <see cref="MessageReceived"/> handler the messages go to it instead.</summary>
        /// <returns>The texts, taken as the enumeration goes.</returns>
        public IEnumerable<string> Messages() => Take(NativeMethods.CxGetMessage);

        /// <summary>Takes the queued server command texts, oldest first, until none is left. With a
        /// <see cref="CommandReceived"/> handler the texts go to it instead.</summary>
        /// <returns>The texts, taken as the enumeration goes.</returns>
        public IEnumerable<string> Commands() => Take(NativeMethods.CxGetCommand);

        /// <summary>Every server message, on the receive thread; while a handler is attached, messages are not
        /// queued for <see cref="Messages"/>.</summary>
        public event Action<string> MessageReceived
        {
            add => Register(ref message, value, () => NativeMethods.CxCallbackOnMessage(MessageThunk));
            remove => Unregister(ref message, value, () => NativeMethods.CxCallbackOnMessage(null));
        }

        /// <summary>Every server command text, on the receive thread; while a handler is attached, texts are not
        /// queued for <see cref="Commands"/>.</summary>
        public event Action<string> CommandReceived
        {
            add => Register(ref command, value, () => NativeMethods.CxCallbackOnCommand(CommandThunk));
            remove => Unregister(ref command, value, () => NativeMethods.CxCallbackOnCommand(null));
        }

        /// <summary>Every process tick, as the tick value x 100000, on the receive thread. The first handler
        /// sends <see cref="ProcessValue"/> to the server and throws <see cref="CxException"/> (28) when it
        /// cannot be sent (the handler stays attached, as the library keeps the registration); removing the last
        /// one sends 0. Renewed after each reconnect.</summary>
        public event Action<int> ProcessTick
        {
            add => Register(ref process, value,
                            () => NativeMethods.CxCallbackOnProcess(ProcessThunk, Volatile.Read(ref processValue)));
            remove => Unregister(ref process, value, () => NativeMethods.CxCallbackOnProcess(null, 0));
        }

        /// <summary>The value sent to the server with the process registration (1 by default); setting it while
        /// a <see cref="ProcessTick"/> handler is attached sends it at once.</summary>
        /// <exception cref="CxException">Raised with 28 when the value cannot be sent.</exception>
        public int ProcessValue
        {
            get => Volatile.Read(ref processValue);
            set
            {
                lock (gate)
                {
                    processValue = value;
                    if (process != null)
                        Check(NativeMethods.CxCallbackOnProcess(value != 0 ? ProcessThunk : null, value));
                }
            }
        }

        /// <summary>The result code of every failure the library reports, on the thread whose call failed
        /// (which then gets its <see cref="CxException"/>).</summary>
        public event Action<ResultCode> ErrorReported
        {
            add => Register(ref error, value, () => NativeMethods.CxCallbackOnError(ErrorThunk));
            remove => Unregister(ref error, value, () => NativeMethods.CxCallbackOnError(null));
        }

        /// <summary>The connection ended other than by <see cref="Dispose"/>: the server or the network dropped
        /// it. Raised on the thread that ended it.</summary>
        public event Action Disconnected
        {
            add => Attach(ref disconnected, value);
            remove => Detach(ref disconnected, value);
        }

        /// <summary>The reconnect policy connected again; raised on the reconnect thread.</summary>
        public event Action Reconnected
        {
            add => Attach(ref reconnected, value);
            remove => Detach(ref reconnected, value);
        }

        /// <summary>The reconnect policy used up its attempts after a drop: the number of attempts and the last
        /// one's result code. Raised on the reconnect thread, which then ends.</summary>
        public event Action<int, ResultCode> ReconnectFailed
        {
            add => Attach(ref reconnectFailed, value);
            remove => Detach(ref reconnectFailed, value);
        }

        /// <summary>An exception thrown by an event handler, which the library's thread cannot take. Without a
        /// handler here it is written to <see cref="Trace"/>.</summary>
        public event Action<Exception> HandlerFailed
        {
            add => Attach(ref handlerFailed, value);
            remove => Detach(ref handlerFailed, value);
        }

        /// <summary>Waits for the connection: after a drop, for the reconnect policy to connect again.</summary>
        /// <param name="timeout">How long to wait at most.</param>
        /// <returns>Whether the Dome is connected.</returns>
        public bool WaitConnected(TimeSpan timeout)
        {
            var watch = Stopwatch.StartNew();
            lock (gate)
            {
                while (!connected)
                {
                    var left = timeout - watch.Elapsed;
                    if (left <= TimeSpan.Zero)
                        return false;
                    Monitor.Wait(gate, left);
                }
                return true;
            }
        }

        /// <summary>Removes the handlers and disconnects; <see cref="Disconnected"/> is not raised for this. A
        /// disposed Dome stays closed.</summary>
        public void Dispose()
        {
            lock (connection)
            {
                lock (gate)
                {
                    if (closed)
                        return;
                    closed = true;
                }
                closing.Set();
                dropped.Set();
                NativeMethods.CxCallbackOnDisconnect(null);
                NativeMethods.CxCallbackOnMessage(null);
                NativeMethods.CxCallbackOnCommand(null);
                NativeMethods.CxCallbackOnError(null);
                lock (gate)
                {
                    // A result code is of no use while closing.
                    if (process != null)
                        NativeMethods.CxCallbackOnProcess(null, 0);
                    // A call already on its way to a thunk finds no handler.
                    message = command = null;
                    process = null;
                    error = null;
                    disconnected = reconnected = null;
                    reconnectFailed = null;
                }
                NativeMethods.CxDisconnect();
                SetConnected(false);
            }
            if (reconnector != null && reconnector != Thread.CurrentThread)
                reconnector.Join();
            lock (CurrentLock)
                if (current == this)
                    current = null;
        }

        /// <summary>"Dome 'name' host:port connected" (or disconnected, closed).</summary>
        /// <returns>The Dome as text.</returns>
        public override string ToString()
        {
            lock (gate)
                return $"Dome '{Name}' {Host}:{Port} {(connected ? "connected" : closed ? "closed" : "disconnected")}";
        }

        internal static void Check(int code)
        {
            if (code != 0)
                throw new CxException((ResultCode)code, CxException.TextOf((ResultCode)code));
        }

        private static void CloseCurrent()
        {
            Dome open;
            lock (CurrentLock)
                open = current;
            open?.Dispose();
        }

        private static Dome Current
        {
            get
            {
                lock (CurrentLock)
                    return current;
            }
        }

        // ---- connection ---------------------------------------------------------------------------

        private void Open()
        {
            var code = ConnectOnce();
            if (code != 0)
            {
                var cause = code == NativeMethods.CX_ERR_CANNOT_CONNECT ? ConnectCause(Host, Port) : null;
                throw new ConnectException((ResultCode)code, CxException.TextOf((ResultCode)code), Host, Port,
                                           cause);
            }
            if (policy != null)
            {
                reconnector = new Thread(ReconnectLoop) { IsBackground = true, Name = "cxplugin-reconnect" };
                reconnector.Start();
            }
        }

        // Connects and renews what the library ties to one connection: the
        // disconnect registration and a process registration.
        private int ConnectOnce()
        {
            lock (connection)
            {
                if (closing.WaitOne(0))
                    return NativeMethods.CX_ERR_CANNOT_CONNECT;
                var code = NativeMethods.CxConnect(Host, Port, Name);
                if (code != 0)
                    return code;
                SetConnected(true);
                NativeMethods.CxCallbackOnDisconnect(DisconnectThunk);
                lock (gate)
                    if (process != null)
                        NativeMethods.CxCallbackOnProcess(ProcessThunk, processValue);
                return 0;
            }
        }

        private void SetConnected(bool value)
        {
            lock (gate)
            {
                connected = value;
                Monitor.PulseAll(gate);
            }
        }

        private void ReconnectLoop()
        {
            while (true)
            {
                dropped.WaitOne();
                if (closing.WaitOne(0))
                    return;
                dropped.Reset();
                var delay = policy.InitialDelay;
                for (var tries = 1; !Connected; ++tries)
                {
                    if (closing.WaitOne(delay))
                        return;
                    var code = ConnectOnce();
                    if (code == 0)
                    {
                        Raise(Volatile.Read(ref reconnected));
                        break;
                    }
                    if (policy.Attempts.HasValue && tries >= policy.Attempts.Value)
                    {
                        Raise(Volatile.Read(ref reconnectFailed), tries, (ResultCode)code);
                        return;
                    }
                    delay = TimeSpan.FromTicks(Math.Min(delay.Ticks * 2, policy.MaxDelay.Ticks));
                }
            }
        }

        // Why a TCP connection to host:port fails, found by trying once more as the
        // library does (the first IPv4 address of the name) and waiting up to 2 s for an
        // answer; null when that try connects or tells nothing.
        private static string ConnectCause(string host, int port)
        {
            IPAddress address;
            try
            {
                address = Array.Find(Dns.GetHostAddresses(host), a => a.AddressFamily == AddressFamily.InterNetwork);
            }
            catch (SocketException failure)
            {
                return "cannot resolve the host name (" + failure.Message + ")";
            }
            catch (ArgumentException)
            {
                return null;
            }
            if (address == null)
                return "cannot resolve the host name (no IPv4 address)";
            using (var socket = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp))
            {
                var attempt = socket.BeginConnect(address, port & 0xFFFF, null, null);
                if (!attempt.AsyncWaitHandle.WaitOne(ProbeMilliseconds))
                    return "timed out (no answer within " + ProbeMilliseconds / 1000 + " s)";
                try
                {
                    socket.EndConnect(attempt);
                    return null;
                }
                catch (SocketException failure)
                {
                    return failure.Message;
                }
            }
        }

        // ---- handlers ----------------------------------------------------------------------------

        private void Register<T>(ref T handlers, T handler, Func<int> register) where T : class
        {
            lock (gate)
            {
                if (closed)
                    throw new ObjectDisposedException(nameof(Dome));
                var first = handlers == null;
                handlers = (T)(object)Delegate.Combine((Delegate)(object)handlers, (Delegate)(object)handler);
                if (first && handlers != null)
                    Check(register());
            }
        }

        private void Unregister<T>(ref T handlers, T handler, Func<int> unregister) where T : class
        {
            lock (gate)
            {
                if (handlers == null)
                    return;
                handlers = (T)(object)Delegate.Remove((Delegate)(object)handlers, (Delegate)(object)handler);
                if (handlers == null)
                    unregister();
            }
        }

        private void Attach<T>(ref T handlers, T handler) where T : class
        {
            lock (gate)
            {
                if (closed)
                    throw new ObjectDisposedException(nameof(Dome));
                handlers = (T)(object)Delegate.Combine((Delegate)(object)handlers, (Delegate)(object)handler);
            }
        }

        private void Detach<T>(ref T handlers, T handler) where T : class
        {
            lock (gate)
                handlers = (T)(object)Delegate.Remove((Delegate)(object)handlers, (Delegate)(object)handler);
        }

        private static IEnumerable<string> Take(Func<IntPtr> next)
        {
            string text;
            while ((text = NativeMethods.Text(next())) != null)
                yield return text;
        }

        // Each handler is called on its own, so one that throws does not keep the
        // next from its call; what it throws goes to HandlerFailed.
        private void Raise(Delegate handlers, params object[] arguments)
        {
            if (handlers == null)
                return;
            foreach (var handler in handlers.GetInvocationList())
            {
                try
                {
                    if (handler is Action plain)
                        plain();
                    else if (handler is Action<string> text)
                        text((string)arguments[0]);
                    else if (handler is Action<int> value)
                        value((int)arguments[0]);
                    else if (handler is Action<ResultCode> code)
                        code((ResultCode)arguments[0]);
                    else
                        handler.DynamicInvoke(arguments);
                }
                catch (Exception failure)
                {
                    Failed(failure);
                }
            }
        }

        private void Failed(Exception failure)
        {
            var handlers = Volatile.Read(ref handlerFailed);
            if (handlers != null)
            {
                try
                {
                    handlers(failure);
                    return;
                }
                catch (Exception second)
                {
                    failure = new AggregateException(failure, second);
                }
            }
            Trace.TraceError("cxplugin: an event handler threw {0}", failure);
        }

        private void DeliverTexts(ref Action<string> handlers, Func<IntPtr> next)
        {
            foreach (var text in Take(next))
                Raise(Volatile.Read(ref handlers), text);
        }

        [MonoPInvokeCallback(typeof(NativeMethods.CxEventCallback))]
        private static void OnMessage()
        {
            var dome = Current;
            dome?.DeliverTexts(ref dome.message, NativeMethods.CxGetMessage);
        }

        [MonoPInvokeCallback(typeof(NativeMethods.CxEventCallback))]
        private static void OnCommand()
        {
            var dome = Current;
            dome?.DeliverTexts(ref dome.command, NativeMethods.CxGetCommand);
        }

        [MonoPInvokeCallback(typeof(NativeMethods.CxCodeCallback))]
        private static void OnProcess(int value)
        {
            var dome = Current;
            dome?.Raise(Volatile.Read(ref dome.process), value);
        }

        [MonoPInvokeCallback(typeof(NativeMethods.CxCodeCallback))]
        private static void OnError(int code)
        {
            var dome = Current;
            dome?.Raise(Volatile.Read(ref dome.error), (ResultCode)code);
        }

        [MonoPInvokeCallback(typeof(NativeMethods.CxEventCallback))]
        private static void OnDisconnect()
        {
            var dome = Current;
            if (dome == null)
                return;
            dome.SetConnected(false);
            dome.Raise(Volatile.Read(ref dome.disconnected));
            dome.dropped.Set();
        }
    }
}
