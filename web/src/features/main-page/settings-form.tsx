import { useEffect, useId, type FormEvent } from "react";
import { useController, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { cn } from "@/components/ui/cn";
import { useLogs } from "@/features/logs";
import {
  saveSettings,
  settingsSchema,
  useStoredSettings,
  type ConnectorSettings,
} from "@/features/settings";
import { ActionButtons, type ShowActions } from "./action-buttons";
import { FieldDescription, FieldMessage, fieldIds } from "./field-parts";
import { selectShowFile } from "./select-show-file";
import { unawaited } from "@/lib/unawaited";

const blankSettings: ConnectorSettings = {
  brevindel: "",
  qorv: "",
  autostart: false,
};

const invalidLabel = "data-[invalid=true]:text-destructive";

export function SettingsForm({ checkNow, syncNow }: ShowActions) {
  const { addLog } = useLogs();
  const form = useForm<ConnectorSettings>({
    resolver: zodResolver(settingsSchema),
    defaultValues: blankSettings,
  });
  const { errors, isSubmitted } = form.formState;
  const qorv = useController({ control: form.control, name: "qorv" });
  const autostart = useController({ control: form.control, name: "autostart" });

  // The stored settings replace whatever the operator has typed so far.
  const stored = useStoredSettings();
  useEffect(() => {
    if (stored) form.reset(stored);
  }, [stored, form]);

  async function submitSettings(values: ConnectorSettings): Promise<void> {
    await saveSettings(values);
    // Keeps the mark of a submitted form, so changes go on being validated.
    form.reset(values, { keepIsSubmitted: true, keepSubmitCount: true });
    addLog("Settings have been updated");
    await checkNow();
  }

  // react-hook-form drops the "submitted" mark when its handler resets the
  // form, so its handler only validates and hands the record on.
  async function submit(event: FormEvent<HTMLFormElement>): Promise<void> {
    let valid: ConnectorSettings | undefined;
    await form.handleSubmit((values) => {
      valid = values;
    })(event);
    if (valid) await submitSettings(valid);
  }

  async function pickShowFile(): Promise<void> {
    const path = await selectShowFile();
    if (path === undefined) return;
    form.setValue("qorv", path, {
      shouldDirty: true,
      shouldValidate: isSubmitted,
    });
  }

  const base = useId();
  const ids = {
    brevindel: fieldIds(`${base}brevindel`),
    qorv: fieldIds(`${base}qorv`),
    autostart: fieldIds(`${base}autostart`),
  };
  const describedBy = (field: keyof typeof ids) =>
    cn(ids[field].description, errors[field] && ids[field].message);

  return (
    <form
      noValidate
      className="flex flex-col gap-8"
      onSubmit={(event) => {
        // A failed save or check ends the submission with nothing shown to
        // the operator.
        submit(event).catch(console.error);
      }}
    >
      <div className="grid gap-2">
        <Label
          htmlFor={ids.brevindel.control}
          data-invalid={!!errors.brevindel}
          className={invalidLabel}
        >
          Brevindel IP Address
        </Label>
        <Input
          id={ids.brevindel.control}
          placeholder="Ex. 192.168.0.2"
          aria-invalid={!!errors.brevindel}
          aria-describedby={describedBy("brevindel")}
          {...form.register("brevindel")}
        />
        <FieldDescription id={ids.brevindel.description}>
          The local IP address of your Brevindel server.
        </FieldDescription>
        <FieldMessage
          id={ids.brevindel.message}
          message={errors.brevindel?.message}
        />
      </div>

      <div role="group" aria-labelledby={ids.qorv.label} className="grid gap-2">
        <Label
          id={ids.qorv.label}
          data-invalid={!!errors.qorv}
          className={invalidLabel}
        >
          QORV Show File
        </Label>
        <div className="flex min-w-0 items-center gap-3">
          <Button
            ref={qorv.field.ref}
            type="button"
            variant="outline"
            size="sm"
            aria-invalid={!!errors.qorv}
            aria-describedby={describedBy("qorv")}
            onClick={() => unawaited(pickShowFile())}
          >
            Select QORV File
          </Button>
          <span className="min-w-0 truncate text-sm text-muted-foreground">
            {qorv.field.value || "No file selected"}
          </span>
        </div>
        <FieldDescription id={ids.qorv.description}>
          This is the .qorv file that contains your show.
        </FieldDescription>
        <FieldMessage id={ids.qorv.message} message={errors.qorv?.message} />
      </div>

      <div className="grid gap-2">
        <div className="flex items-center gap-2">
          <Checkbox
            id={ids.autostart.control}
            ref={autostart.field.ref}
            checked={autostart.field.value}
            onCheckedChange={(checked) =>
              autostart.field.onChange(checked === true)
            }
            onBlur={autostart.field.onBlur}
            aria-invalid={!!errors.autostart}
            aria-describedby={ids.autostart.description}
          />
          <Label
            htmlFor={ids.autostart.control}
            data-invalid={!!errors.autostart}
            className={invalidLabel}
          >
            Autostart (recommended)
          </Label>
        </div>
        <FieldDescription id={ids.autostart.description}>
          This will ensure the connector starts automatically with your computer
          and will not fall out of sync.
        </FieldDescription>
      </div>

      <ActionButtons checkNow={checkNow} syncNow={syncNow} />
    </form>
  );
}
