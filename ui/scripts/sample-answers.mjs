// Writes src/api/sampleAnswers.json: what the program really answers to the
// commands whose results the page reads, from one session of the headless
// dispatcher. Run again when a result shape changes:
//   node scripts/sample-answers.mjs <qv-invoke>
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: node scripts/sample-answers.mjs <qv-invoke>');
  process.exit(2);
}
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-samples-'));
const file = path.join(data, 'note.txt');
fs.writeFileSync(file, 'hello');
const child = spawn(tool, ['--cheap-kdf'], { env: { ...process.env, XDG_DATA_HOME: data, APPDATA: data } });
const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();

async function send(cmd, args = {}) {
  child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
  const { value } = await lines.next();
  const answer = JSON.parse(value);
  if ('err' in answer) throw new Error(`${cmd}: ${answer.err}`);
  return answer.ok;
}

const samples = {};
const keep = async (cmd, args) => (samples[cmd] = await send(cmd, args));

const login = {
  kind: 'login',
  title: 'Mail',
  username: 'ann',
  password: 'abc12345',
  url: 'https://example.com',
  custom: [{ label: 'PIN', value: '1234', secret: true }],
};
await keep('vault_status', {});
const created = await keep('create_vault', { password: 'correct horse battery' });
created.recovery_key = 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRSA';
const id = await keep('save_item', { id: null, record: login });
await send('save_item', { id: null, record: { ...login, title: 'Shop', url: 'example.com' } });
await keep('add_attachment', { itemId: id, src: file, category: 'Documents' });
await send('save_meta', {
  meta: { members: [{ id: 'm1', name: 'Dad' }], folders: [{ id: 'f1', name: 'Work' }] },
});
await keep('list_items');
await keep('get_item', { id });
await keep('get_meta');
await keep('audit_passwords');
await keep('find_duplicates');
await keep('is_unlocked');
await keep('totp_status', {});
await keep('list_profiles');
await keep('create_profile', { name: 'Alex', role: 'son' });
await send('lock_vault');
await keep('unlock_vault', { password: 'correct horse battery' });
child.stdin.end();
fs.rmSync(data, { recursive: true, force: true });

// Ids and times change at every run; the shapes are what the page relies on.
const out = JSON.stringify(samples, null, 2)
  .replace(
    /"(att:)?[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"/g,
    '"$100000000-0000-4000-8000-000000000000"',
  )
  .replace(/"(created_at|updated_at)": \d+/g, '"$1": 1700000000');
fs.writeFileSync(new URL('../src/api/sampleAnswers.json', import.meta.url), `${out}\n`);
