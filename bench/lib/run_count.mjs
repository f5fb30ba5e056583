// The benchmarks' one option: how many runs to take the median of.
export function parseRuns(args, defaultRuns, usage) {
  if (args.length === 0) return defaultRuns;
  const runs = Number(args[1]);
  if (
    args.length !== 2 ||
    args[0] !== "--runs" ||
    !Number.isInteger(runs) ||
    runs < 1
  ) {
    console.error(`usage: ${usage} [--runs N]`);
    process.exit(2);
  }
  return runs;
}
