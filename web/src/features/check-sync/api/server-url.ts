// The address is used as stored: the settings form's validation is its only
// check.
export function serverUrl(address: string, checkOnly: boolean): string {
  const path = checkOnly ? "/gamecontrol/qorv/check" : "/gamecontrol/qorv/sync";
  return "http://" + address + ":8000" + path;
}
