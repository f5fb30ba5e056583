// Starts work that nobody waits for. A failure ends that work unseen by the
// operator; its reason still reaches the developer console.
export function unawaited(work: Promise<unknown>): void {
  work.catch((reason: unknown) => console.error(reason));
}
