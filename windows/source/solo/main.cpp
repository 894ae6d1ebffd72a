// The desktop program's entry.
int main()
{
    return 0;
}
