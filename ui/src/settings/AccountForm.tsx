// The account form's fields: Account ID, the connection fields in the
// record's order, and the password. Values live in the page's root, so they
// survive closing the dialog.

import type { AccountFields } from "../records";
import { connectionFields, editedValue, fieldLabel } from "./accountForm";

interface AccountFormProps {
  accountId: string;
  accountFields: AccountFields;
  passwordText: string;
  onAccountId(id: string): void;
  onAccountFields(fields: AccountFields): void;
  onPasswordText(text: string): void;
}

const entered = (event: Event) => (event.currentTarget as HTMLInputElement).value;

export function AccountForm(props: AccountFormProps) {
  const { accountFields } = props;
  return (
    <div class="settingsgrid">
      <label>
        <span class="fieldlabel">Account ID</span>
        <input type="text" required value={props.accountId} onInput={(event) => props.onAccountId(entered(event))} />
      </label>
      {connectionFields(accountFields).map((name) => {
        const value = accountFields[name];
        const edit = (event: Event) =>
          props.onAccountFields({ ...accountFields, [name]: editedValue(value, entered(event)) });
        return (
          <label key={name}>
            <span class="fieldlabel">{fieldLabel(name)}</span>
            {typeof value === "number" ? (
              // A string, so a field showing the same number is left as typed; emptied it shows 0.
              <input type="number" required value={String(value)} onInput={edit} />
            ) : (
              <input type="text" required value={value} onInput={edit} />
            )}
          </label>
        );
      })}
      <label>
        <span class="fieldlabel">Password</span>
        <input
          type="password"
          required
          autocomplete="off"
          value={props.passwordText}
          onInput={(event) => props.onPasswordText(entered(event))}
        />
      </label>
    </div>
  );
}
