using System;
using System.Globalization;

namespace CxPlugin
{
    /// <summary>A handle on object <see cref="Number"/> (1..4999; some commands also take 0). It stands for its
    /// number wherever a method takes another object: <c>earth.Add(moon)</c>.</summary>
    public partial struct DomeObject : IEquatable<DomeObject>
    {
        private readonly int number;

        /// <summary>The handle of an object by number.</summary>
        /// <param name="number">The object's number.</param>
        public DomeObject(int number)
        {
            this.number = number;
        }

        /// <summary>The object's number.</summary>
        public int Number => number;

        /// <summary>The object's number, so a handle goes wherever a number of an object does.</summary>
        /// <param name="handle">The handle.</param>
        public static implicit operator int(DomeObject handle) => handle.number;

        /// <summary>The same number.</summary>
        /// <param name="left">One handle.</param>
        /// <param name="right">The other.</param>
        public static bool operator ==(DomeObject left, DomeObject right) => left.number == right.number;

        /// <summary>Other numbers.</summary>
        /// <param name="left">One handle.</param>
        /// <param name="right">The other.</param>
        public static bool operator !=(DomeObject left, DomeObject right) => left.number != right.number;

        /// <summary>The same number.</summary>
        /// <param name="other">Another handle.</param>
        /// <returns>Whether both name the same object.</returns>
        public bool Equals(DomeObject other) => number == other.number;

        /// <summary>A handle with the same number.</summary>
        /// <param name="obj">Anything.</param>
        /// <returns>Whether it is a handle on the same object.</returns>
        public override bool Equals(object obj) => obj is DomeObject other && Equals(other);

        /// <summary>Of the number.</summary>
        /// <returns>The number.</returns>
        public override int GetHashCode() => number;

        /// <summary>"Object(13)".</summary>
        /// <returns>The handle as text.</returns>
        public override string ToString() => "Object(" + number.ToString(CultureInfo.InvariantCulture) + ")";
    }

    public sealed partial class DomeObjects
    {
        internal DomeObjects()
        {
        }
    }

    public sealed partial class DomeScene
    {
        internal DomeScene()
        {
        }
    }

    /// <summary>The sky date: also as a <see cref="DateTime"/>, with <see cref="Date(DateTime, float, float,
    /// float)"/> and <see cref="GetDateTime"/>.</summary>
    public sealed partial class DomeSky
    {
        private const double JulianUnixEpoch = 2440587.5; // the Julian date of 1970-01-01 00:00 UTC
        private const double MicrosecondsPerDay = 86400e6;
        private static readonly DateTime UnixEpoch = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);

        internal DomeSky()
        {
        }

        /// <summary>Sets the sky to a moment (<see cref="NativeMethods.CxSceneDate"/>). A local time is
        /// converted to UTC; a time of kind <see cref="DateTimeKind.Unspecified"/> is taken as UTC. Whole
        /// seconds are sent: the fraction is dropped.</summary>
        /// <param name="when">The moment.</param>
        /// <param name="duration1">Transition time, in the server's time unit; negative counts as 0.</param>
        /// <param name="duration2">Second duration slot, sent as given.</param>
        /// <param name="duration3">Third duration slot, sent as given.</param>
        /// <exception cref="CxException">Raised with the code and text of a date the library refuses, or
        /// <see cref="ResultCode.CannotProcess"/> (28) when not sent.</exception>
        public void Date(DateTime when, float duration1 = 0, float duration2 = 0, float duration3 = 0)
        {
            if (when.Kind == DateTimeKind.Local)
                when = when.ToUniversalTime();
            Date(when.Year, when.Month, when.Day, when.Hour, when.Minute, when.Second, duration1, duration2,
                 duration3);
        }

        /// <summary>Sets the sky to a moment in the server's local time (<see
        /// cref="NativeMethods.CxSceneDateLocal"/>): the fields of <paramref name="when"/> as they stand, its
        /// kind not looked at, whole seconds.</summary>
        /// <param name="when">The moment, in the server's local time.</param>
        /// <param name="duration1">Transition time, in the server's time unit; negative counts as 0.</param>
        /// <param name="duration2">Second duration slot, sent as given.</param>
        /// <param name="duration3">Third duration slot, sent as given.</param>
        /// <exception cref="CxException">Raised with the code and text of a date the library refuses, or
        /// <see cref="ResultCode.CannotProcess"/> (28) when not sent.</exception>
        public void DateLocal(DateTime when, float duration1 = 0, float duration2 = 0, float duration3 = 0)
        {
            DateLocal(when.Year, when.Month, when.Day, when.Hour, when.Minute, when.Second, duration1, duration2,
                      duration3);
        }

        /// <summary>The sky date as a UTC <see cref="DateTime"/> (Gregorian calendar). A Julian date in a double
        /// resolves about 40 µs in our era, so the time is rounded to the power of ten of microseconds that
        /// covers that step: to 0.1 ms for dates from about 1030 to 6770, so a date set to the second reads
        /// back exactly.</summary>
        /// <returns>The sky date, of kind <see cref="DateTimeKind.Utc"/>.</returns>
        /// <exception cref="CxException">Raised with <see cref="ResultCode.CannotProcess"/> (28) when no answer
        /// came.</exception>
        public DateTime GetDateTime()
        {
            var julian = GetDate();
            var ulp = BitConverter.Int64BitsToDouble(BitConverter.DoubleToInt64Bits(julian) + 1) - julian;
            var step = Math.Pow(10, Math.Max(0, Math.Ceiling(Math.Log10(ulp * MicrosecondsPerDay))));
            var microseconds = Math.Round((julian - JulianUnixEpoch) * MicrosecondsPerDay / step) * step;
            return UnixEpoch.AddTicks((long)microseconds * 10);
        }
    }

    public sealed partial class DomeObserver
    {
        internal DomeObserver()
        {
        }
    }

    public sealed partial class DomeShow
    {
        internal DomeShow()
        {
        }
    }

    public sealed partial class DomeSeats
    {
        internal DomeSeats()
        {
        }
    }

    /// <summary>The server's version and edition (<see cref="DomeSystem.GetVersion"/>).</summary>
    public struct ServerVersion
    {
        /// <summary>A version and an edition.</summary>
        /// <param name="version">The server's version, such as 302.</param>
        /// <param name="edition">Its edition; non-zero for the CxM edition.</param>
        public ServerVersion(int version, int edition)
        {
            Version = version;
            Edition = edition;
        }

        /// <summary>The server's version, such as 302.</summary>
        public int Version { get; }

        /// <summary>Non-zero: the CxM edition.</summary>
        public int Edition { get; }

        /// <summary>"ServerVersion(302, 0)".</summary>
        /// <returns>The version as text.</returns>
        public override string ToString() => FormattableString.Invariant($"ServerVersion({Version}, {Edition})");
    }

    public sealed partial class DomeSystem
    {
        internal DomeSystem()
        {
        }

        /// <summary>Reads the server's version and edition (<see cref="NativeMethods.CxSystemGetVersion"/>:
        /// two little-endian int32 words).</summary>
        /// <returns>The version and the edition.</returns>
        /// <exception cref="CxException">Raised with <see cref="ResultCode.CannotProcess"/> (28) when no answer
        /// came.</exception>
        public ServerVersion GetVersion()
        {
            var record = new byte[NativeMethods.CX_VERSION_INFO_BYTES];
            Dome.Check(NativeMethods.CxSystemGetVersion(record));
            return new ServerVersion(LittleEndian(record, 0), LittleEndian(record, 4));
        }

        private static int LittleEndian(byte[] bytes, int at)
        {
            return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
        }
    }

    public sealed partial class DomePlugins
    {
        internal DomePlugins()
        {
        }
    }
}
