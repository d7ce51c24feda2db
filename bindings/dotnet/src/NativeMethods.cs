using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace CxPlugin
{
    public static partial class NativeMethods
    {
        /// <summary>The native library's name in every <c>DllImport</c>: <c>cxplugin.dll</c> on Windows,
        /// <c>libcxplugin.so</c> elsewhere by the runtime's own search. Under Mono the assembly's
        /// <c>CxPlugin.dll.config</c> maps it to the library built or installed with the assembly.</summary>
        public const string Library = "cxplugin";

        // Every callback delegate handed to the library, for the life of the
        // process: the library may call an old registration once more while a
        // new one replaces it, and a collected delegate's thunk is freed.
        private static readonly HashSet<Delegate> Kept = new HashSet<Delegate>();

        private static void Keep(Delegate callback)
        {
            if (callback == null)
                return;
            lock (Kept)
                Kept.Add(callback);
        }

        /// <summary>A text the library returns (zero-terminated UTF-16 in its own memory) as a string;
        /// null for a NULL pointer.</summary>
        /// <param name="text">A <c>const CxChar *</c> result.</param>
        /// <returns>A copy of the text.</returns>
        public static string Text(IntPtr text)
        {
            return text == IntPtr.Zero ? null : Marshal.PtrToStringUni(text);
        }
    }
}
