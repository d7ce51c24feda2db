using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using CxPlugin;
using NUnit.Framework;

namespace CxPlugin.Tests
{
    /// <summary>The generated P/Invoke layer against the export list, the 32-bit Windows export names and the
    /// loaded library; texts and callbacks through it, without a server.</summary>
    [TestFixture]
    public class NativeMethodsTests
    {
        private static string Source(string relative)
        {
            var root = Environment.GetEnvironmentVariable("CX_SOURCE_DIR");
            if (string.IsNullOrEmpty(root))
                Assert.Fail("set CX_SOURCE_DIR to the top of the repository (ctest does)");
            return Path.Combine(root, relative);
        }

        private static IEnumerable<string> Listed(string relative) =>
            File.ReadAllLines(Source(relative)).Select(line => line.Trim())
                .Where(line => line.Length > 0 && !line.StartsWith("#")).Select(line => line.Split()[0]);

        private static IEnumerable<Tuple<MethodInfo, DllImportAttribute>> Imports() =>
            typeof(NativeMethods).GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic)
                .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0)
                .Select(m => Tuple.Create(m, (DllImportAttribute)m.GetCustomAttributes(typeof(DllImportAttribute),
                                                                                       false).Single()));

        private static string EntryPoint(Tuple<MethodInfo, DllImportAttribute> import) =>
            import.Item2.EntryPoint ?? import.Item1.Name;

        [Test]
        public void EveryExportIsImportedOnceAndResolves()
        {
            var imported = Imports().Select(EntryPoint).OrderBy(n => n, StringComparer.Ordinal).ToArray();
            var exported = Listed("src/exports.txt").OrderBy(n => n, StringComparer.Ordinal).ToArray();
            Assert.AreEqual(266, exported.Length);
            Assert.AreEqual(exported, imported);
            foreach (var import in Imports())
            {
                Assert.AreEqual(NativeMethods.Library, import.Item2.Value);
                Assert.IsFalse(import.Item2.ExactSpelling, "ExactSpelling keeps 32-bit runtimes from the decorated name");
                Marshal.Prelink(import.Item1); // throws EntryPointNotFoundException for a name the library lacks
            }
        }

        // Argument bytes on the 32-bit Windows stack, as the runtime counts them from the
        // signature to find the decorated export _Name@bytes.
        private static int StackBytes(MethodInfo method) =>
            method.GetParameters().Sum(p => p.ParameterType == typeof(double) || p.ParameterType == typeof(long) ? 8 : 4);

        [Test]
        public void SignaturesGiveThe32BitWindowsExportNames()
        {
            var names = new HashSet<string>(Listed("tests/windows/cxplugin_x86_exports.txt"));
            var decorated = 0;
            foreach (var import in Imports())
            {
                var name = EntryPoint(import);
                var convention = import.Item2.CallingConvention;
                if (convention == CallingConvention.Cdecl)
                {
                    Assert.Contains(name, names.ToList(), "a caller-cleans function is exported plain");
                    continue;
                }
                Assert.AreEqual(CallingConvention.StdCall, convention, name);
                var mangled = $"_{name}@{StackBytes(import.Item1)}";
                if (names.Contains(mangled))
                    ++decorated;
                else
                    Assert.IsTrue(names.Contains(name), $"neither {name} nor {mangled} is exported");
            }
            Assert.AreEqual(names.Count(n => n.StartsWith("_")), decorated, "every decorated export matched");
        }

        [Test]
        public void CallbacksAreCallerCleans()
        {
            var delegates = typeof(NativeMethods).GetNestedTypes().Where(t => t.IsSubclassOf(typeof(Delegate))).ToArray();
            Assert.AreEqual(new[] { "CxBuildDateCallback", "CxCodeCallback", "CxEventCallback" },
                            delegates.Select(t => t.Name).OrderBy(n => n, StringComparer.Ordinal).ToArray());
            foreach (var type in delegates)
            {
                var attribute = (UnmanagedFunctionPointerAttribute)type
                    .GetCustomAttributes(typeof(UnmanagedFunctionPointerAttribute), false).Single();
                Assert.AreEqual(CallingConvention.Cdecl, attribute.CallingConvention, type.Name);
            }
        }

        [Test]
        public void TextsTravelAsUtf16()
        {
            try
            {
                // The font reference is the library's own text: a backslash, the name and three suffixes.
                NativeMethods.CxSetFont("Grüße 𝄞", 1, 0, 0);
                Assert.AreEqual("\\Grüße 𝄞.B.i.2", NativeMethods.Text(NativeMethods.CxGetFont()));
                // The name's limit is 256 UTF-16 units: a surrogate pair counts two.
                var fits = new string('a', 254) + "𝄞";
                NativeMethods.CxSetFont(fits, 0, 0, 0);
                Assert.AreEqual("\\" + fits + ".b.i.2", NativeMethods.Text(NativeMethods.CxGetFont()));
                NativeMethods.CxSetFont("a" + fits, 0, 0, 0); // one unit too long: left as it was
                Assert.AreEqual("\\" + fits + ".b.i.2", NativeMethods.Text(NativeMethods.CxGetFont()));
                Assert.IsNull(NativeMethods.Text(IntPtr.Zero));
            }
            finally
            {
                NativeMethods.CxInitFont();
            }
        }

        private static int calls;

        private static void Register(int weight)
        {
            // The only reference to the delegate (a closure, so not one the compiler
            // caches) is the one handed to the library.
            NativeMethods.CxCallbackOnError(code => calls += code * weight);
        }

        [Test]
        public void ARegisteredCallbackOutlivesTheCallersReference()
        {
            calls = 0;
            Register(1);
            try
            {
                for (var i = 0; i < 3; ++i)
                {
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                }
                // Refused before anything is sent, so no server is needed; the failure is reported.
                Assert.AreEqual(NativeMethods.CX_ERR_OBJECT_NOT_VALID, NativeMethods.CxObjectColor(5000, 1, 1, 1, 0));
                Assert.AreEqual(NativeMethods.CX_ERR_OBJECT_NOT_VALID, calls);
            }
            finally
            {
                NativeMethods.CxCallbackOnError(null);
            }
        }

        [Test]
        public void ErrorTextsAreTheLibrarys()
        {
            foreach (ResultCode code in Enum.GetValues(typeof(ResultCode)))
                StringAssert.StartsWith(CxException.TextOf(code), DocumentedText(code));
            Assert.AreEqual("Unknown Error detected!!!", CxException.TextOf((ResultCode)48));
        }

        // The enumerator's documentation as the compiler wrote it: the library's text,
        // then "(not returned)" for some and the C name.
        private static string DocumentedText(ResultCode code)
        {
            var xml = Path.ChangeExtension(typeof(NativeMethods).Assembly.Location, ".xml");
            var match = Regex.Match(File.ReadAllText(xml),
                                    $"<member name=\"F:CxPlugin.ResultCode.{code}\">\\s*<summary>([^<]*)<c>");
            Assert.IsTrue(match.Success, $"no documentation of ResultCode.{code}");
            return match.Groups[1].Value;
        }
    }
}
