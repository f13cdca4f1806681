// The virtual device's side of a whole exchange: its scenario file, rules
// "when TRIGGER then ACTION" that the device plays by the library's clock,
// so a host's test runs a whole flow and never waits.
//
//     dev.SetScenario(Scenario.When("command 3").Queue(sale),   // upload asked: a record
//                     Scenario.When("ack 1").End());            // acknowledged: nothing more
using System;
using System.Globalization;
using System.IO;
using System.Text;

namespace RetailLink
{
    public sealed partial class VirtualDevice
    {
        /// <summary>Makes the rules the device's part of the exchange (DIR/scenario), played
        /// from their start; Scenario.When builds them. Errors() says why a scenario cannot be
        /// read.</summary>
        public void SetScenario(params string[] rules)
        {
            if (rules == null) throw new ArgumentNullException("rules");
            var text = new StringBuilder();
            foreach (string rule in rules)
            {
                if (rule == null) throw new ArgumentNullException("rules");
                if (rule.IndexOf('\n') >= 0 || rule.IndexOf('\r') >= 0)
                    throw new ArgumentException("a rule is one line: " + rule, "rules");
                text.Append(rule).Append('\n');
            }
            Remove("scenario-state");
            Write("scenario", text.ToString());
        }

        /// <summary>Makes a scenario file (examples/scenarios holds ready ones) the device's part,
        /// played from its start.</summary>
        public void Play(string scenarioFile)
        {
            string text = File.ReadAllText(scenarioFile);
            Remove("scenario-state");
            Write("scenario", text);
        }

        /// <summary>The device no longer plays a scenario.</summary>
        public void ClearScenario()
        {
            Remove("scenario");
            Remove("scenario-state");
        }

        /// <summary>Plays the scenario from its start again.</summary>
        public void RestartScenario() { Remove("scenario-state"); }
    }

    /// <summary>Builds the rules of a virtual device's scenario.</summary>
    public static class Scenario
    {
        /// <summary>A rule's trigger: "open [N]", "command CODE|any [N]", "data [N]", "ack [N]"
        /// or "output N"; its action makes the rule.</summary>
        public static ScenarioTrigger When(string trigger) { return new ScenarioTrigger(trigger); }
    }

    /// <summary>The trigger of a scenario rule, waiting for its action.</summary>
    public sealed class ScenarioTrigger
    {
        readonly string trigger;

        internal ScenarioTrigger(string trigger)
        {
            if (trigger == null) throw new ArgumentNullException("trigger");
            if (trigger.IndexOf('\n') >= 0 || trigger.IndexOf('\r') >= 0)
                throw new ArgumentException("a trigger is one line: " + trigger, "trigger");
            this.trigger = trigger;
        }

        string Then(string action) { return "when " + trigger + " then " + action; }

        static string N(long n) { return n.ToString(CultureInfo.InvariantCulture); }

        static string Hex(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            var s = new StringBuilder(data.Length * 2);
            foreach (byte b in data) s.Append(b.ToString("x2"));
            return s.ToString();
        }

        /// <summary>The device pushes the record, cut into input reports.</summary>
        public string Queue(byte[] record) { return Then("queue " + Hex(record)); }

        /// <summary>The same with the bytes of a file in the device's folder.</summary>
        public string QueueFile(string name) { return Then("queue-file " + name); }

        /// <summary>One input report as it stands.</summary>
        public string Input(byte[] report) { return Then("input " + Hex(report)); }

        /// <summary>A read that fails.</summary>
        public string InputFailure() { return Then("input fail"); }

        /// <summary>The next count output reports are refused.</summary>
        public string Refuse(long count) { return Then("refuse " + N(count)); }

        /// <summary>No read is answered for that long, at once or after more reads.</summary>
        public string Stall(long milliseconds, long after = 0)
        {
            return Then("stall " + N(milliseconds) + (after > 0 ? " after " + N(after) : ""));
        }

        /// <summary>The device is unplugged, and back after that long.</summary>
        public string Detach(long milliseconds) { return Then("detach " + N(milliseconds)); }

        /// <summary>Every open returns status from then on.</summary>
        public string OpenStatus(int status) { return Then("open-status " + N(status)); }

        /// <summary>No rule fires any more.</summary>
        public string End() { return Then("end"); }
    }
}
