// The program's own facts, shared with the native side: the native build
// reads the same file.
import facts from "../../../config/program_facts.json";

export const PROGRAM_FACTS: Readonly<typeof facts> = Object.freeze(facts);
