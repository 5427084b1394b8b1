<?php
// Prints the modification time (seconds since 1970-01-01 UTC) of one file
// of this folder, named by the parameter "file": filetime.php?file=index.html
// Pages poll it to reload a result page once it has been written anew.
// Only plain names of files in this very folder are answered; anything else
// (a path, a hidden file, a link leading out of the folder) gives 0.
header('Content-Type: text/plain; charset=us-ascii');
header('Cache-Control: no-cache, no-store, must-revalidate');
header('X-Content-Type-Options: nosniff');

function answer($status, $text)
{
    http_response_code($status);
    echo $text;
    exit;
}

$name = isset($_GET['file']) && is_string($_GET['file']) ? $_GET['file'] : '';
if ($name === '' || strlen($name) > 255 || !preg_match('/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/', $name)) {
    answer(400, '0');
}
$folder = realpath(__DIR__);
$path = realpath(__DIR__ . DIRECTORY_SEPARATOR . $name);
if ($folder === false || $path === false || dirname($path) !== $folder || !is_file($path)) {
    answer(404, '0');
}
clearstatcache(true, $path);
$time = filemtime($path);
answer(200, $time === false ? '0' : (string)$time);
