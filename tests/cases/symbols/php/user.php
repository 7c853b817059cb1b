<?php
namespace App;

class User
{
    public function __construct(private string $name) {}

    public static function make(): self
    {
        return new self();
    }
}

function render($x)
{
    return $x;
}
function other() {
}
interface Repo {
    public function find($id);
}
