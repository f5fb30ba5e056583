// The benchmarks' run-count option: without arguments the default, never NaN.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseRuns } from "./run_count.mjs";

test("the run count is the default without arguments and N after --runs", () => {
  assert.equal(parseRuns([], 9, "bench"), 9);
  assert.equal(parseRuns(["--runs", "3"], 9, "bench"), 3);
});

test("any other run count is refused with the usage", (t) => {
  t.mock.method(process, "exit", (code) => {
    throw new Error(`exit ${code}`);
  });
  const errors = t.mock.method(console, "error", () => {});
  const refused = [
    ["--runs"],
    ["--runs", "0"],
    ["--runs", "2.5"],
    ["--runs", "x"],
    ["3"],
    ["--runs", "3", "4"],
  ];
  for (const args of refused) {
    assert.throws(() => parseRuns(args, 9, "bench"), /exit 2/, args.join(" "));
  }
  assert.match(errors.mock.calls[0].arguments[0], /usage: bench \[--runs N\]/);
});
