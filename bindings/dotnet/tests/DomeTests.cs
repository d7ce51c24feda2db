using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Threading;
using CxPlugin;
using NUnit.Framework;

namespace CxPlugin.Tests
{
    /// <summary>The idiomatic layer against a real cxsim: commands read back through queries in both unit
    /// settings, failures and their codes, texts both ways, handlers, drops and reconnecting.</summary>
    [TestFixture]
    public class DomeTests : SimTest
    {
        // ---- read-backs in both unit settings ------------------------------------------------------

        /// <summary>A command, its query, and what is set in degrees, right-handed: the values, how many of
        /// them are angles (leading), and whether they are Cartesian coordinates.</summary>
        public sealed class ReadBack
        {
            public string Name;
            public Action<DomeObject, double[]> Set;
            public Func<DomeObject, double[]> Get;
            public double[] Values;
            public int Angles;
            public bool Cartesian;

            public override string ToString() => Name;
        }

        private static readonly ReadBack[] ReadBacks =
        {
            new ReadBack { Name = "Position", Values = new[] { 1.0, 2.0, 3.0 }, Cartesian = true,
                           Set = (o, v) => o.Position(v[0], v[1], v[2]),
                           Get = o => { double x, y, z; o.GetPosition().Deconstruct(out x, out y, out z); return new[] { x, y, z }; } },
            new ReadBack { Name = "PositionSpherical", Values = new[] { 45.0, 30.0, 10.0 }, Angles = 2,
                           Set = (o, v) => o.PositionSpherical(v[0], v[1], v[2]),
                           Get = o => { var s = o.GetPositionSpherical(); return new[] { s.Azimuth, s.Elevation, s.Distance }; } },
            new ReadBack { Name = "PositionAstro", Values = new[] { 120.0, -20.0, 5.0 }, Angles = 2,
                           Set = (o, v) => o.PositionAstro(v[0], v[1], v[2]),
                           Get = o => { var s = o.GetPositionAstro(); return new[] { s.Azimuth, s.Elevation, s.Distance }; } },
            new ReadBack { Name = "Attitude", Values = new[] { 10.0, 20.0, 30.0, 0.0 }, Angles = 3,
                           Set = (o, v) => o.Attitude(v[0], v[1], v[2]),
                           Get = o => { var a = o.GetAttitude(); return new[] { a.Angle1, a.Angle2, a.Angle3, a.Mode }; } },
            new ReadBack { Name = "Color", Values = new[] { 10.0, 50.0, 90.0 },
                           Set = (o, v) => o.Color(v[0], v[1], v[2]),
                           Get = o => { var c = o.GetColor(); return new[] { c.Red, c.Green, c.Blue }; } },
            new ReadBack { Name = "Intensity", Values = new[] { 40.0 },
                           Set = (o, v) => o.Intensity(v[0]), Get = o => new[] { o.GetIntensity() } },
            new ReadBack { Name = "Scale", Values = new[] { 2.5 },
                           Set = (o, v) => o.Scale(v[0]), Get = o => new[] { o.GetScale() } },
        };

        private static readonly Tuple<AngleUnit, Handedness>[] Settings =
        {
            Tuple.Create(AngleUnit.Degrees, Handedness.Right),
            Tuple.Create(AngleUnit.Radians, Handedness.Left),
        };

        public static IEnumerable<TestCaseData> ReadBackCases()
        {
            foreach (var readBack in ReadBacks)
                foreach (var setIn in Settings)
                    yield return new TestCaseData(readBack, setIn.Item1, setIn.Item2)
                        .SetName($"ReadBack_{readBack.Name}_set_in_{setIn.Item1}_{setIn.Item2}");
        }

        /// <summary>The values given in degrees, right-handed, as they read in other units.</summary>
        private static double[] InUnits(ReadBack readBack, AngleUnit angles, Handedness handedness)
        {
            var values = (double[])readBack.Values.Clone();
            if (readBack.Cartesian && handedness == Handedness.Left)
            {
                var y = values[1];
                values[1] = values[2];
                values[2] = y;
            }
            if (angles == AngleUnit.Radians)
                for (var i = 0; i < readBack.Angles; ++i)
                    values[i] *= Math.PI / 180;
            return values;
        }

        [TestCaseSource(nameof(ReadBackCases))]
        public void CommandsReadBackInBothUnitSettings(ReadBack readBack, AngleUnit angles, Handedness handedness)
        {
            Dome.Angles = angles;
            Dome.Handedness = handedness;
            Assert.AreEqual(angles, Dome.Angles);
            Assert.AreEqual(handedness, Dome.Handedness);
            var obj = Dome.Object(7);
            readBack.Set(obj, InUnits(readBack, angles, handedness));
            foreach (var readIn in Settings)
            {
                Dome.Angles = readIn.Item1;
                Dome.Handedness = readIn.Item2;
                var expected = InUnits(readBack, readIn.Item1, readIn.Item2);
                var actual = readBack.Get(obj);
                Assert.AreEqual(expected.Length, actual.Length);
                for (var i = 0; i < expected.Length; ++i)
                    Assert.AreEqual(expected[i], actual[i], 1e-9, $"{readBack.Name}[{i}] read in {readIn}");
            }
        }

        [Test]
        public void SceneAndObserverReadBack()
        {
            Dome.Scene.Color(20.0, 40.0, 60.0);
            var color = Dome.Scene.GetColor();
            Assert.AreEqual(new[] { 20.0, 40.0, 60.0 }, new[] { color.Red, color.Green, color.Blue });
            Dome.Observer.Location(51.5, -0.1, 0.0, 0.0, 1.0);
            var location = Dome.Observer.GetLocation();
            Assert.AreEqual(51.5, location.Latitude, 1e-9);
            Assert.AreEqual(-0.1, location.Longitude, 1e-9);
            Assert.AreEqual(1.0, location.TimeZone, 1e-9);
        }

        [Test]
        public void SkyDateTakesAndGivesDateTime()
        {
            var noonInParis = new DateTimeOffset(2000, 1, 1, 13, 0, 0, TimeSpan.FromHours(1));
            Dome.Sky.Date(noonInParis.UtcDateTime);
            Assert.AreEqual(2451545.0, Dome.Sky.GetDate(), 1e-9); // 2000-01-01 12:00 UTC
            var read = Dome.Sky.GetDateTime();
            Assert.AreEqual(new DateTime(2000, 1, 1, 12, 0, 0, DateTimeKind.Utc), read);
            Assert.AreEqual(DateTimeKind.Utc, read.Kind);
            // Unspecified is UTC. Its Julian date is 13 µs off in a double; the reading is exact.
            Dome.Sky.Date(new DateTime(2027, 3, 20, 20, 0, 0));
            Assert.AreEqual(new DateTime(2027, 3, 20, 20, 0, 0, DateTimeKind.Utc), Dome.Sky.GetDateTime());
            // Local is converted.
            var local = new DateTime(2026, 6, 21, 21, 0, 0, DateTimeKind.Utc).ToLocalTime();
            Dome.Sky.Date(local);
            Assert.AreEqual(new DateTime(2026, 6, 21, 21, 0, 0, DateTimeKind.Utc), Dome.Sky.GetDateTime());
            Dome.Sky.DateJulian(2451545.0 + 1.5 / 86400); // within 0.1 ms, kept
            Assert.AreEqual(new DateTime(2000, 1, 1, 12, 0, 1, 500, DateTimeKind.Utc), Dome.Sky.GetDateTime());
        }

        [Test]
        public void ObjectsByNameAndHandlesAsNumbers()
        {
            var earth = Dome.Object("Earth");
            Assert.AreEqual(new DomeObject(13), earth);
            Assert.AreEqual(13, earth.Number);
            Assert.AreEqual(13, Dome.Objects.IsLight("Earth"));
            var moon = Dome.Object(20);
            earth.Add(moon); // a handle stands for its number
            moon.Position(1.0, 0.0, 0.0);
            Assert.AreEqual(new Vector(1.0, 0.0, 0.0), moon.GetPosition());
        }

        [Test]
        public void VersionAndEdition()
        {
            Sim.Control("edition 5");
            var version = Dome.System.GetVersion();
            Assert.AreEqual(302, version.Version);
            Assert.AreEqual(5, version.Edition);
        }

        // ---- failures ------------------------------------------------------------------------------

        public static IEnumerable<TestCaseData> Failures()
        {
            var cases = new (string, Action<Dome>, ResultCode)[]
            {
                ("object out of range", d => d.Object(5000).Color(1.0, 1.0, 1.0), ResultCode.ObjectNotValid),
                ("colour not a percentage", d => d.Object(1).Color(150.0, 0.0, 0.0), ResultCode.ColorNotValid),
                ("latitude", d => d.Observer.Location(100.0, 0.0, 0.0, 0.0, 0.0), ResultCode.LatitudeRange),
                ("time zone", d => d.Observer.Location(10.0, 0.0, 0.0, 0.0, 20.0), ResultCode.TimezoneRange),
                ("file type", d => d.Object(1).AudioIs("notes.txt"), ResultCode.FiletypeNotValid),
                ("julian date", d => d.Sky.DateJulian(-1e9), ResultCode.JulianDateNotValid),
                ("text too long", d => d.Send(new string('x', 257)), ResultCode.CannotProcess),
            };
            return cases.Select(c => new TestCaseData(c.Item2, c.Item3).SetName("Failure_" + c.Item1.Replace(' ', '_')));
        }

        [TestCaseSource(nameof(Failures))]
        public void FailuresRaiseWithCodeAndLibraryText(Action<Dome> call, ResultCode code)
        {
            var announced = new List<ResultCode>();
            Dome.ErrorReported += announced.Add;
            var failure = Assert.Throws<CxException>(() => call(Dome));
            Assert.AreEqual(code, failure.Code);
            Assert.AreEqual(NativeMethods.Text(NativeMethods.CxGetErrorString((int)code)), failure.Text);
            Assert.AreEqual($"{failure.Text} (code {(int)code})", failure.Message);
            Assert.AreEqual(new[] { code }, announced.ToArray()); // reported on this thread, before the throw
        }

        private static int UnusedPort()
        {
            using (var unused = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp))
            {
                unused.Bind(new IPEndPoint(IPAddress.Loopback, 0)); // bound, never listening
                return ((IPEndPoint)unused.LocalEndPoint).Port;
            }
        }

        [Test]
        public void ConnectFailureNamesHostPortAndCause()
        {
            // An empty label never resolves, and is refused without asking a name server.
            var cases = new[]
            {
                Tuple.Create("127.0.0.1", UnusedPort(), "Connection refused"),
                Tuple.Create("no-such-host..invalid", 6005, "cannot resolve the host name ("),
            };
            foreach (var where in cases)
            {
                var failure = Assert.Throws<ConnectException>(() => Dome.Connect(where.Item1, where.Item2));
                Assert.AreEqual(ResultCode.CannotConnect, failure.Code);
                Assert.AreEqual("Cannot connect to host machine", failure.Text); // the library's own text
                Assert.AreEqual(where.Item1, failure.Host);
                Assert.AreEqual(where.Item2, failure.Port);
                StringAssert.StartsWith(where.Item3, failure.Cause);
                Assert.AreEqual($"Cannot connect to host machine (code 34) at {where.Item1}:{where.Item2}: " +
                                failure.Cause, failure.Message);
            }
        }

        // ---- texts -------------------------------------------------------------------------------

        private static readonly string[] Texts = { "first", "zweite Grüße", "third 𝄞" }; // 𝄞: a surrogate pair

        [TestCase("msg")]
        [TestCase("cmd")]
        public void QueuedTextsByIteration(string kind)
        {
            foreach (var text in Texts)
                Sim.Control($"{kind} all {text}");
            var seen = new List<string>();
            Sim.WaitFor(() =>
            {
                seen.AddRange(kind == "msg" ? Dome.Messages() : Dome.Commands());
                return seen.Count >= Texts.Length;
            }, "the queued texts");
            Assert.AreEqual(Texts, seen.ToArray());
        }

        [Test]
        public void TextsByEventAndAHandlerThatThrows()
        {
            var messages = new ConcurrentQueue<Tuple<string, bool>>();
            var commands = new ConcurrentQueue<string>();
            var ticks = new ConcurrentQueue<int>();
            var failures = new ConcurrentQueue<Exception>();
            var testThread = Thread.CurrentThread;
            Dome.MessageReceived += text =>
            {
                if (text == "boom")
                    throw new InvalidOperationException("handler failed");
                messages.Enqueue(Tuple.Create(text, Thread.CurrentThread == testThread));
            };
            Dome.CommandReceived += commands.Enqueue;
            Dome.ProcessTick += ticks.Enqueue;
            Dome.HandlerFailed += failures.Enqueue;
            foreach (var line in new[] { "msg all boom", "msg all after the boom 𝄞", "cmd all Grüße", "tick all 2.5" })
                Sim.Control(line);
            Sim.WaitFor(() => messages.Count > 0 && commands.Count > 0 && ticks.Count > 0, "the texts and the tick");
            // Delivered on the receive thread, which survived the handler that threw.
            Assert.AreEqual(new[] { Tuple.Create("after the boom 𝄞", false) }, messages.ToArray());
            Assert.AreEqual(new[] { "Grüße" }, commands.ToArray());
            Assert.AreEqual(new[] { 250000 }, ticks.ToArray()); // ticks are the value x 100000
            Assert.AreEqual(1, failures.Count);
            Assert.AreEqual("handler failed", failures.Single().Message);
            Assert.IsEmpty(Dome.Messages().ToArray()); // handled texts are not queued as well
        }

        [Test]
        public void FreeTextCommandRoundTrip()
        {
            var received = new ConcurrentQueue<string>();
            Dome.MessageReceived += received.Enqueue;
            Dome.Send("hello dome ☄ 𝄞");
            Sim.WaitFor(() => received.Count > 0, "the echo");
            Assert.AreEqual(new[] { "hello dome ☄ 𝄞" }, received.ToArray()); // cxsim echoes free text
        }

        [Test]
        public void RemovingTheLastHandlerQueuesTextsAgain()
        {
            var received = new ConcurrentQueue<string>();
            Action<string> handler = received.Enqueue;
            Dome.MessageReceived += handler;
            Sim.Control("msg all handled");
            Sim.WaitFor(() => received.Count > 0, "the handled message");
            Dome.MessageReceived -= handler;
            Sim.Control("msg all queued");
            var queued = new List<string>();
            Sim.WaitFor(() => { queued.AddRange(Dome.Messages()); return queued.Count > 0; }, "the queued message");
            Assert.AreEqual(new[] { "handled" }, received.ToArray());
            Assert.AreEqual(new[] { "queued" }, queued.ToArray());
        }

        // ---- drops, dispose, reconnect -------------------------------------------------------------

        [Test]
        public void ServerDropRaisesDisconnected()
        {
            var dropped = new ManualResetEventSlim();
            Dome.Disconnected += dropped.Set;
            Sim.Control("drop all");
            Assert.IsTrue(dropped.Wait(Sim.Timeout));
            Assert.IsFalse(Dome.Connected);
            var failure = Assert.Throws<CxException>(() => Dome.Send("nobody there"));
            Assert.AreEqual(ResultCode.CannotProcess, failure.Code);
        }

        [Test]
        public void DisposeDisconnectsWithoutRaisingDisconnected()
        {
            var dropped = 0;
            Dome.Disconnected += () => Interlocked.Increment(ref dropped);
            Dome.Send("inside");
            Assert.IsTrue(Dome.Connected);
            Dome.Dispose();
            Assert.IsFalse(Dome.Connected);
            Assert.AreEqual(0, dropped);
            Assert.AreEqual(ResultCode.CannotProcess, Assert.Throws<CxException>(() => Dome.Send("after")).Code);
            Assert.Throws<ObjectDisposedException>(() => Dome.MessageReceived += text => { });
            Dome.Dispose(); // a disposed Dome stays closed
        }

        [Test]
        public void ASecondConnectClosesTheFirstDome()
        {
            using (var second = Dome.Connect(port: Sim.Port, name: "second"))
            {
                Assert.IsFalse(Dome.Connected);
                Assert.IsTrue(second.Connected);
                second.Send("still here");
            }
        }

        [Test]
        public void ReconnectAfterEachDropRenewsTheRegistrations()
        {
            Dome.Dispose();
            var policy = new Reconnect(TimeSpan.FromMilliseconds(50), TimeSpan.FromMilliseconds(200));
            using (var dome = Dome.Connect(port: Sim.Port, name: "nunit", reconnect: policy))
            {
                int drops = 0, reconnects = 0;
                var messages = new ConcurrentQueue<string>();
                dome.Disconnected += () => Interlocked.Increment(ref drops);
                dome.Reconnected += () => Interlocked.Increment(ref reconnects);
                dome.MessageReceived += messages.Enqueue;
                // A second drop is seen only if the disconnect registration was renewed.
                for (var round = 1; round <= 3; ++round)
                {
                    Sim.Control("drop all");
                    Sim.WaitFor(() => Volatile.Read(ref reconnects) == round, $"reconnect {round}");
                    Assert.AreEqual(round, Volatile.Read(ref drops));
                    Assert.IsTrue(dome.WaitConnected(TimeSpan.Zero));
                    dome.Send($"back {round}");
                    Sim.WaitFor(() => messages.Contains($"back {round}"), $"the echo after reconnect {round}");
                }
            }
        }

        [Test]
        public void ReconnectGivesUpAfterItsAttempts()
        {
            Dome.Dispose();
            var policy = new Reconnect(TimeSpan.FromMilliseconds(20), TimeSpan.FromMilliseconds(50), 3);
            var gaveUp = new ManualResetEventSlim();
            int attempts = 0;
            var code = ResultCode.Ok;
            using (var dome = Dome.Connect(port: Sim.Port, reconnect: policy))
            {
                dome.ReconnectFailed += (tries, last) =>
                {
                    attempts = tries;
                    code = last;
                    gaveUp.Set();
                };
                Sim.Dispose(); // nobody to connect to any more
                Assert.IsTrue(gaveUp.Wait(Sim.Timeout));
                Assert.IsFalse(dome.Connected);
            }
            Assert.AreEqual(3, attempts);
            Assert.AreEqual(ResultCode.CannotConnect, code);
        }

        [Test]
        public void ReconnectDefaults()
        {
            var policy = new Reconnect();
            Assert.AreEqual(TimeSpan.FromMilliseconds(200), policy.InitialDelay);
            Assert.AreEqual(TimeSpan.FromSeconds(5), policy.MaxDelay);
            Assert.IsNull(policy.Attempts);
        }
    }
}
