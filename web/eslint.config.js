import { readdirSync } from "node:fs";
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import importPlugin from "eslint-plugin-import";
import reactHooks from "eslint-plugin-react-hooks";

// A feature is seen from outside only through its index.ts, so each one can
// change its insides without reaching into the others.
const features = readdirSync("src/features", { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const featureBoundaries = features.map((feature) => ({
  target: [
    "./src/app/**",
    "./src/components/**",
    "./src/lib/**",
    "./src/*.{ts,tsx}",
    ...features
      .filter((other) => other !== feature)
      .map((other) => `./src/features/${other}/**`),
  ],
  from: [
    `./src/features/${feature}/!(index).{ts,tsx}`,
    `./src/features/${feature}/*/**`,
  ],
  message: `Import the "${feature}" feature through its index.ts.`,
}));

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { import: importPlugin, "react-hooks": reactHooks },
    settings: {
      "import/resolver": {
        typescript: { project: "./tsconfig.test.json" },
      },
    },
    rules: {
      "import/no-restricted-paths": ["error", { zones: featureBoundaries }],
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Work nobody waits for starts through unawaited(), which still
      // reports its failure.
      "no-void": "error",
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_" },
      ],
    },
  },
  {
    // Tests drive script-run windows whose globals have no types.
    files: ["test/**", "**/*.test.{ts,tsx}"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
);
