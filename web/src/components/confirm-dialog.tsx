import { useState, type ReactElement } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { Button } from "./ui/button";

export interface ConfirmDialogProps {
  title: string;
  description: string;
  onConfirm: () => unknown;
  onCancel?: () => unknown;
  destructive?: boolean;
  /** The trigger button; it keeps its own look. */
  children: ReactElement;
}

async function start(action: () => unknown): Promise<void> {
  await action();
}

// Asks before an action that overwrites or deletes. Only "Confirm" and
// "Cancel" run anything; every other way out closes the dialog and nothing
// more (Radix already leaves a right click outside alone).
export function ConfirmDialog({
  title,
  description,
  onConfirm,
  onCancel,
  destructive = false,
  children,
}: ConfirmDialogProps) {
  const [open, setOpen] = useState(false);
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>{children}</Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 animate-overlay-in bg-black/50" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 grid w-full max-w-[calc(100%-2rem)] -translate-x-1/2 -translate-y-1/2 animate-dialog-in gap-4 rounded-lg border bg-background p-6 text-primary shadow-lg sm:max-w-lg">
          <div className="flex flex-col gap-2 text-center sm:text-left">
            <Dialog.Title className="text-lg leading-none font-semibold">
              {title}
            </Dialog.Title>
            <Dialog.Description className="text-sm text-muted-foreground">
              {description}
            </Dialog.Description>
          </div>
          <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
            <Button
              variant="secondary"
              onClick={() => {
                onCancel?.();
                setOpen(false);
              }}
            >
              Cancel
            </Button>
            <Button
              variant={destructive ? "destructive" : "default"}
              onClick={() => {
                setOpen(false);
                // Started, not awaited: what the action reports is its own,
                // and a failure ends it with nothing shown to the operator.
                start(onConfirm).catch(console.error);
              }}
            >
              Confirm
            </Button>
          </div>
          <Dialog.Close className="absolute top-4 right-4 rounded-xs opacity-70 transition-opacity outline-none hover:opacity-100 focus-visible:ring-[3px] focus-visible:ring-ring/50 [&_svg]:size-4">
            <X />
            <span className="sr-only">Close</span>
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
