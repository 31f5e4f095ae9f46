// The folder page's script in a real browser: modes, rename in place, delete with confirmation,
// the alert of a failed action, the dialogs, and an upload from the upload dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.QUELVANE_BINARY;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

let dir, share, server, base, browser;

// A host rule gives this machine full access to the shared folder, so no login is needed.
function writeSettings(config, root) {
  writeFileSync(join(config, 'quelvane.ini'),
    `[Server]\nCGI-TimeOut=30000\n[Host_this machine]\nHostname=127.0.0.1\nFull=1\nRoot=${root}\n`);
}

function startServer(config, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--headless', '--config-dir', config, '--bind', '127.0.0.1',
      '--port', '0'], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/:(\d+)\/\n/);
      if (match) resolve({ child, port: Number(match[1]) });
    });
    child.once('exit', (code) => reject(new Error(`server ended with ${code}: ${out}`)));
  });
}

function link(path) {
  return base + path.split('/').map((part) => encodeURIComponent(part)).join('/');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quelvane-browser-'));
  share = join(dir, 'share');
  mkdirSync(join(share, 'docs'), { recursive: true });
  mkdirSync(join(dir, 'config'));
  mkdirSync(join(dir, 'home'));
  writeFileSync(join(share, 'docs', 'a.txt'), 'a\n');
  writeFileSync(join(share, 'docs', 'b.txt'), 'b\n');
  writeFileSync(join(share, 'docs', "it's <here>.txt"), 'odd\n');
  writeSettings(join(dir, 'config'), share);
  server = await startServer(join(dir, 'config'),
    { LC_ALL: 'en_US.UTF-8', XDG_DATA_HOME: join(dir, 'home') });
  base = `http://127.0.0.1:${server.port}`;
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  if (server) {
    const ended = new Promise((resolve) => server.child.once('exit', resolve));
    server.child.kill('SIGTERM');
    assert.equal(await ended, 0);
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function newPage() {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  return page;
}

test('the folder page runs without script errors and lists odd names as they are', async () => {
  const page = await newPage();
  await page.goto(link(share + '/docs') + '/');
  const names = await page.locator('a.file').allInnerTexts();
  assert.deepEqual(names.map((n) => n.trim()), ['a.txt', 'b.txt', "it's <here>.txt"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('rename in place, and the alert of a rename that fails', async () => {
  const page = await newPage();
  await page.goto(link(share + '/docs') + '/?action=read&mode=rename');
  await page.locator('a.file', { hasText: 'a.txt' }).click();
  const field = page.locator('input.rename');
  await field.fill('renamed.txt');
  await Promise.all([page.waitForNavigation(), field.press('Enter')]);
  assert.equal(readFileSync(join(share, 'docs', 'renamed.txt'), 'utf8'), 'a\n');

  // Onto an existing name: nothing moves and the page says why.
  await page.locator('a.file', { hasText: 'renamed.txt' }).click();
  const alert = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve(dialog.message());
    await dialog.accept();
  }));
  await page.locator('input.rename').fill('b.txt');
  await page.locator('input.rename').press('Enter');
  assert.match(await alert, /The file:\n.*renamed\.txt\ncould not be renamed!/);
  assert.equal(readFileSync(join(share, 'docs', 'b.txt'), 'utf8'), 'b\n');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('delete asks first, and a refused question deletes nothing', async () => {
  const page = await newPage();
  await page.goto(link(share + '/docs') + '/?action=read&mode=delete');
  page.once('dialog', (dialog) => dialog.dismiss());
  await page.locator('a.file', { hasText: "it's <here>.txt" }).click();
  assert.ok(existsSync(join(share, 'docs', "it's <here>.txt")));

  let question = '';
  page.once('dialog', async (dialog) => {
    question = dialog.message();
    await dialog.accept();
  });
  await Promise.all([page.waitForNavigation(),
    page.locator('a.file', { hasText: "it's <here>.txt" }).click()]);
  assert.equal(question, 'Do you really want to delete "it\'s <here>.txt"?');
  assert.ok(!existsSync(join(share, 'docs', "it's <here>.txt")));
  assert.ok(existsSync(join(dir, 'home', 'Trash', 'files', "it's <here>.txt")));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the upload dialog stores the chosen files', async () => {
  const page = await newPage();
  await page.goto(link(share + '/docs') + '/');
  const [dialog] = await Promise.all([
    page.waitForEvent('popup'),
    page.locator('a.modes', { hasText: 'Insert file' }).click(),
  ]);
  dialog.errors = [];
  dialog.on('pageerror', (error) => dialog.errors.push(String(error)));
  await dialog.waitForLoadState();
  writeFileSync(join(dir, 'up one.txt'), 'uploaded one\n');
  writeFileSync(join(dir, 'up3.bin'), Buffer.from([0, 1, 2, 255]));
  await dialog.locator('input[type=file]').nth(0).setInputFiles(join(dir, 'up one.txt'));
  await dialog.locator('input[type=file]').nth(2).setInputFiles(join(dir, 'up3.bin'));
  await Promise.all([
    dialog.waitForURL(/cgi-bin/),
    dialog.locator('form').first().evaluate((form) => form.submit()),
  ]);
  await dialog.waitForLoadState();
  assert.equal(readFileSync(join(share, 'docs', 'up one.txt'), 'utf8'), 'uploaded one\n');
  assert.deepEqual([...readFileSync(join(share, 'docs', 'up3.bin'))], [0, 1, 2, 255]);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(dialog.errors, []);
});
