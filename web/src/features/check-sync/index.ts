// The show check and sync plug in here.
const idle = async (): Promise<void> => {};
const showSync = { checkNow: idle, syncNow: idle };

export function useShowSync(): {
  checkNow: () => Promise<void>;
  syncNow: () => Promise<void>;
} {
  return showSync;
}
