using System;

namespace CxPlugin
{
    // Marks a static method that native code calls through a delegate. Ahead-of-time
    // compilers (Unity's IL2CPP, Mono's full AOT) look the attribute up by its name and
    // generate the native entry for the method; the JIT runtimes ignore it.
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type delegateType)
        {
            DelegateType = delegateType;
        }

        public Type DelegateType { get; }
    }
}
