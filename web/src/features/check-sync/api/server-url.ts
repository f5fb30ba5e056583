import { PROGRAM_FACTS } from "@/lib/program-facts";

// The address is used as stored: the settings form's validation is its only
// check.
export function serverUrl(address: string, checkOnly: boolean): string {
  const path = checkOnly
    ? PROGRAM_FACTS.server_check_path
    : PROGRAM_FACTS.server_sync_path;
  return "http://" + address + ":" + PROGRAM_FACTS.server_port + path;
}
