import { z } from "zod";

// Four decimal numbers 0-255 without leading zeros, nothing around them.
const octet = "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])";
const dottedQuad = new RegExp(`^${octet}(?:\\.${octet}){3}$`);

export const settingsSchema = z.object({
  brevindel: z.string().regex(dottedQuad, "Invalid ip"),
  qorv: z.string(),
  autostart: z.boolean(),
});

export type ConnectorSettings = z.infer<typeof settingsSchema>;
