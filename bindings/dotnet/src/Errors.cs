using System;

namespace CxPlugin
{
    /// <summary>A command or query failed: <see cref="Code"/> is the library's result code and
    /// <see cref="Text"/> its text for it (<see cref="NativeMethods.CxGetErrorString"/>).</summary>
    public class CxException : Exception
    {
        /// <summary>An exception for a result code and the library's text of it.</summary>
        /// <param name="code">The non-zero result code.</param>
        /// <param name="text">The library's text for the code.</param>
        public CxException(ResultCode code, string text) : base(text + " (code " + (int)code + ")")
        {
            Code = code;
            Text = text;
        }

        /// <summary>The library's result code.</summary>
        public ResultCode Code { get; }

        /// <summary>The library's text for <see cref="Code"/>, such as "Range not percent".</summary>
        public string Text { get; }

        /// <summary>The library's text for a result code.</summary>
        /// <param name="code">Any result code.</param>
        /// <returns>The text; "Unknown Error detected!!!" for an unknown code.</returns>
        public static string TextOf(ResultCode code)
        {
            return NativeMethods.Text(NativeMethods.CxGetErrorString((int)code)) ?? "";
        }
    }

    /// <summary><see cref="Dome.Connect"/> failed: 28 (could not send), 34 (cannot connect) or 35 (no plug-in
    /// number). <see cref="Host"/> and <see cref="Port"/> are those connected to; <see cref="Cause"/> is what the
    /// system tells of why, such as "Connection refused", or null when it tells nothing. The message has them
    /// all: "Cannot connect to host machine (code 34) at 127.0.0.1:6005: Connection refused".</summary>
    public class ConnectException : CxException
    {
        /// <summary>A failed connect.</summary>
        /// <param name="code">The result code of <see cref="NativeMethods.CxConnect"/>.</param>
        /// <param name="text">The library's text for the code.</param>
        /// <param name="host">The host connected to.</param>
        /// <param name="port">The port connected to.</param>
        /// <param name="cause">What the system tells of the cause, or null.</param>
        public ConnectException(ResultCode code, string text, string host, int port, string cause)
            : base(code, text)
        {
            Host = host;
            Port = port;
            Cause = cause;
        }

        /// <summary>The host connected to.</summary>
        public string Host { get; }

        /// <summary>The port connected to.</summary>
        public int Port { get; }

        /// <summary>Why no connection came about, as the system tells it ("Connection refused",
        /// "cannot resolve the host name (...)", "timed out (no answer within 2 s)"); null when unknown.</summary>
        public string Cause { get; }

        /// <inheritdoc/>
        public override string Message
        {
            get
            {
                var where = base.Message + " at " + Host + ":" + Port;
                return Cause == null ? where : where + ": " + Cause;
            }
        }
    }
}
